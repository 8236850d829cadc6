// dump, erase nand-area and --verify: the command line's words, and the
// program itself against the simulated phone (round trips compared byte for
// byte, the verify passing and failing, the erase).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "sim/simulator.h"

// Handed to `posix_spawn` so that the child runs with the test's own environment.
extern char** environ;

namespace qnv::cli {
namespace {

// Splits on whitespace only, with no quoting, so the command lines in these tables must not
// contain spaces inside a word.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// One parser row: the words after "start" and the operation they must yield. `erase` is true only
// for the `erase nand-area` form, and `path` is "" where the operation names no file.
struct DumpLine {
  const char* line;
  OperationKind kind;
  DumpKind flash;
  uint32_t from;
  uint32_t to;
  bool erase;
  const char* path;
};

TEST(DumpCommandLine, AreasPresetsAndErase) {
  // Flash names and preset names ignore case ("NAND", "Rsrc1"), addresses take an optional 0x, and
  // presets resolve to fixed ranges, for example nand hvz-full to 0xE20000..0x1EFFFFF.
  const DumpLine lines[] = {
      {"dump nor 0 FFFF a.dmp", OperationKind::Dump, DumpKind::Nor, 0, 0xFFFF, false, "a.dmp"},
      {"dump NAND 0x970000 0x9AFFFF out", OperationKind::Dump, DumpKind::Nand, 0x970000, 0x9AFFFF,
       false, "out"},
      {"dump nor bootloader .", OperationKind::Dump, DumpKind::Nor, 0, 0xFFFF, false, "."},
      {"dump nand Rsrc1 d", OperationKind::Dump, DumpKind::Nand, 0, 0xABFFFF, false, "d"},
      {"dump nand hvz-full d", OperationKind::Dump, DumpKind::Nand, 0xE20000, 0x1EFFFFF, false,
       "d"},
      {"dump nor spinner-firmware d", OperationKind::Dump, DumpKind::Nor, 0x1F80000, 0x1FFFFFF,
       false, "d"},
      // Passes here like the dialog; the job refuses it.
      {"dump nor 0 2000000 d", OperationKind::Dump, DumpKind::Nor, 0, 0x2000000, false, "d"},
      {"erase nand-area 40000 7FFFF", OperationKind::EraseNandArea, DumpKind::Nand, 0x40000,
       0x7FFFF, true, ""},
  };
  for (const DumpLine& l : lines) {
    SCOPED_TRACE(l.line);
    const ParseResult r =
        ParseCommandLine(Split(std::string("--port /dev/pts/3 --verify start ") + l.line));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.options.operations.size(), 2u);
    EXPECT_TRUE(r.options.verify);
    const Operation& op = r.options.operations[1];
    EXPECT_EQ(op.kind, l.kind);
    EXPECT_EQ(op.dumpKind, l.flash);
    EXPECT_EQ(op.area.from, l.from);
    EXPECT_EQ(op.area.to, l.to);
    EXPECT_EQ(op.area.erase, l.erase);
    EXPECT_EQ(op.path, l.path);
  }
  // Without `--verify` the flag stays false.
  EXPECT_FALSE(ParseCommandLine(Split("--port /dev/pts/3 start")).options.verify);
}

TEST(DumpCommandLine, RefusedWords) {
  const std::pair<const char*, const char*> lines[] = {
      {"start dump", "needs nor or nand"},
      {"start dump flash 0 1 a", "needs nor or nand"},
      {"start dump nor", "needs FROM TO FILE"},
      {"start dump nor 0 FFFF", "needs a FILE"},
      {"start dump nor bootloader", "needs a FILE"},
      {"start dump nor rsrc1 a", "neither a hexadecimal address nor a nor preset"},
      {"start dump nand rsrc2 a", "neither a hexadecimal address nor a nand preset"},  // hidden
      {"start dump nor 0 12G a", "bad TO address"},
      {"start erase nand-area 0", "needs FROM and TO"},
      {"start erase nand-area 0 xyz", "bad area"},
      {"dump nor 0 1 a", "needs a 'start' before it"},
      {"--verify=yes start", "takes no value"},
  };
  for (const auto& [line, part] : lines) {
    SCOPED_TRACE(line);
    // Only the port is put in front, not "start", so the row without a start checks the refusal of
    // a dump that comes first.
    const ParseResult r = ParseCommandLine(Split(std::string("--port /dev/pts/3 ") + line));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(part), std::string::npos) << r.error;
  }
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs qnvdl-cli to its end with its log in `log`; the exit status.
int RunCli(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to the log, truncated on each run, and standard error is then duplicated
  // onto it, so both streams land in one file in the order they were written.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> argv = {QNV_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // `raw` points into the strings of `argv`, which must outlive the spawn call.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QNV_CLI_PATH, &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 for a failed spawn or an end by signal, kept apart from every real exit status from 0 to
  // 255.
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Gives bytes that look random but repeat: the same size and seed give the same bytes, and the
// seeds 9, 10 and 11 keep the files in different tests apart. Each byte is the top eight bits of
// one linear congruential step.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

struct ProgramCase {
  const char* name;
  bool nand;
  bool verify;
  // -1 for no fault; otherwise the offset handed to the simulator's `flipAfterWrite` fault.
  int64_t flipAt;
  int status;
  const char* logPart;  // "" for none
};

class CliDumpProgram : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the case name, so cases and parallel runs never
    // share files.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("qnv_cli_dump_") + std::to_string(::getpid()) + "_" + GetParam().name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string LogText() const {
    const auto bytes = ReadAll(dir_ / "log.txt");
    return std::string(bytes.begin(), bytes.end());
  }
  std::filesystem::path dir_;
};

// download, then dump the same range into a folder (the proposed name):
// the dump equals the image; with --verify the write is checked, and the
// flipped-byte fault fails it at that byte.
TEST_P(CliDumpProgram, DownloadThenDumpTheSameRange) {
  const ProgramCase& c = GetParam();
  // 70000 bytes is 0x11170, so the dump range 0x200000..0x21116F covers the image exactly
  // (0x200000 + 0x11170 - 1).
  const auto image = Pattern(70000, 9);
  const std::filesystem::path imagePath = dir_ / "image.bin";
  {
    std::ofstream out(imagePath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  sim::SimOptions options;
  options.faults.flipAfterWrite = c.flipAt;
  sim::Simulator phone(options);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;

  const char* flash = c.nand ? "nand" : "nor";
  std::vector<std::string> args = {"--port",  phone.PortPath(), "--time-scale", "0.02",
                                   "--speed", "921K",           "--no-progress"};
  if (c.verify) args.push_back("--verify");
  // The download puts the image at 0x200000 in the chosen flash. The dump then reads the same
  // range into `dir_`, a folder, so the program picks the file name itself.
  args.insert(args.end(),
              {"start", "download", std::string(flash) + "@200000=" + imagePath.string(), "dump",
               flash, "200000", "21116F", dir_.string()});
  EXPECT_EQ(RunCli(args, (dir_ / "log.txt").string()), c.status) << LogText();
  if (*c.logPart != '\0') {
    EXPECT_NE(LogText().find(c.logPart), std::string::npos) << LogText();
  }
  // The proposed name has the end one past the range: 0x21116F + 1 gives 0x211170.
  const auto dumped = dir_ / (std::string(flash) + "dump0x200000_0x211170.dmp");
  // A failed run must leave no dump file under that name.
  if (c.status != EXIT_OK) {
    EXPECT_FALSE(std::filesystem::exists(dumped));
    return;
  }
  EXPECT_TRUE(ReadAll(dumped) == image);  // cmp
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrips, CliDumpProgram,
    ::testing::Values(ProgramCase{"Nor", false, false, -1, EXIT_OK, ""},
                      ProgramCase{"Nand", true, false, -1, EXIT_OK, ""},
                      ProgramCase{"NorVerify", false, true, -1, EXIT_OK,
                                  "Verify 0x200000 + 70000 bytes\t\t> > > OK"},
                      ProgramCase{"NandVerify", true, true, -1, EXIT_OK,
                                  "Verify 0x200000 + 70000 bytes\t\t> > > OK"},
                      ProgramCase{"NorFlipped", false, true, 0x4321, EXIT_OPERATION_FAILED,
                                  "FAIL : first difference at 0x204321, 1 bytes differ"},
                      ProgramCase{"NandFlipped", true, true, 0x10000, EXIT_OPERATION_FAILED,
                                  "FAIL : first difference at 0x210000, 1 bytes differ"}),
    [](const auto& param) { return std::string(param.param.name); });

// erase nand-area erases the area and writes no file; a TO beyond the NOR
// flash is refused by the job (status 4).
TEST(CliDumpProgramMisc, EraseAndRefusedArea) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("qnv_cli_erase_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  sim::Simulator phone(sim::SimOptions{});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  // The NAND starts full of a known pattern, so erased bytes and untouched bytes can be told
  // apart.
  phone.WriteNand(0, Pattern(0x80000, 10));
  const std::string log = (dir / "log.txt").string();
  const std::vector<std::string> base = {"--port", phone.PortPath(), "--time-scale",
                                         "0.02",   "--no-progress",  "start"};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"erase", "nand-area", "20000", "3FFFF"});
  ASSERT_EQ(RunCli(args, log), EXIT_OK);
  const auto nand = phone.ReadNand(0, 0x80000);
  const auto before = Pattern(0x80000, 10);
  // Only [0x20000, 0x40000) must read 0xFF; every byte outside it must still equal the pattern.
  for (size_t i = 0; i < nand.size(); ++i) {
    const bool erased = i >= 0x20000 && i < 0x40000;
    ASSERT_EQ(nand[i], erased ? 0xFF : before[i]) << i;
  }
  // The log goes first, so the emptiness check sees only what the program itself left.
  std::filesystem::remove(log);
  EXPECT_TRUE(std::filesystem::is_empty(dir));  // no dump file, no partial

  args = base;
  // TO 0x2000000 passes the parser, as the table above shows, but the job refuses it before
  // reading.
  args.insert(args.end(), {"dump", "nor", "0", "2000000", dir.string()});
  EXPECT_EQ(RunCli(args, log), EXIT_CHECK_REFUSED);
  const auto text = ReadAll(log);
  EXPECT_NE(std::string(text.begin(), text.end()).find("Error: Dump range invalid"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

// Dump targets that must not be written through or replaced, and the ones
// that cannot be written: the program against the simulated phone, NOR
// 0..0xFFF into the target named relative to a scratch folder.
struct TargetCase {
  const char* name;
  // Builds the case's scene in the scratch folder before the run.
  std::function<void(const std::filesystem::path&)> make;
  const char* target;
  int status;
  std::vector<std::string> logParts;  // "@" stands for the scratch folder
  // Runs after the log check, with the scratch folder and the bytes that were put in the NOR
  // flash.
  std::function<void(const std::filesystem::path&, const std::vector<uint8_t>&)> check;
  // Root makes device nodes; anyone else is kept out of a read-only folder.
  enum class Runs { AsAnyone, AsRoot, AsOther } runs = Runs::AsAnyone;
};

// Lets googletest name a failing parameter by its `name` instead of printing the struct's bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& path) {
  const auto bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

mode_t TypeOf(const std::filesystem::path& path) {
  struct stat info {};
  // `lstat` reports a symlink as a link rather than as what it points to; a path that does not
  // exist gives 0.
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

class CliDumpTarget : public ::testing::TestWithParam<TargetCase> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("qnv_cli_target_") + std::to_string(::getpid()) + "_" + GetParam().name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_P(CliDumpTarget, NeverWritesThroughALinkOrReplacesANode) {
  const TargetCase& c = GetParam();
  if (c.runs == TargetCase::Runs::AsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  if (c.runs == TargetCase::Runs::AsOther && ::geteuid() == 0)
    GTEST_SKIP() << "root writes anywhere";
  c.make(dir_);
  sim::Simulator phone(sim::SimOptions{});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  const auto flash = Pattern(0x1000, 11);
  phone.WriteNor(0, flash);
  // The log lives outside the scratch folder, so it never counts among the files the checks
  // inspect.
  const std::string log = (::testing::TempDir() + "qnv_cli_target_log_") + c.name;
  const std::vector<std::string> args = {"--port",
                                         phone.PortPath(),
                                         "--time-scale",
                                         "0.02",
                                         "--no-progress",
                                         "start",
                                         "dump",
                                         "nor",
                                         "0",
                                         "FFF",
                                         (dir_ / c.target).string()};
  EXPECT_EQ(RunCli(args, log), c.status) << ReadText(log);
  const std::string text = ReadText(log);
  std::filesystem::remove(log);
  // Each part is a copy, so replacing its first '@' with the scratch folder leaves the case's own
  // strings unchanged.
  for (std::string part : c.logParts) {
    const size_t at = part.find('@');
    if (at != std::string::npos) part.replace(at, 1, dir_.string());
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  c.check(dir_, flash);
}

INSTANTIATE_TEST_SUITE_P(
    BadTargets, CliDumpTarget,
    ::testing::Values(
        TargetCase{"LinkPlantedAtTheWorkFile",
                   [](const std::filesystem::path& d) {
                     WriteText(d / "precious", "keep me");
                     // The work name is a link to another file: that file must keep its text, the
                     // final name must be a regular file holding the flash, and no work file may
                     // remain.
                     std::filesystem::create_symlink(d / "precious", d / "d.dmp.partial");
                   },
                   "d.dmp",
                   EXIT_OK,
                   {"DUMP complete"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>& flash) {
                     EXPECT_EQ(ReadText(d / "precious"), "keep me");
                     EXPECT_EQ(TypeOf(d / "d.dmp"), S_IFREG);
                     EXPECT_TRUE(ReadAll(d / "d.dmp") == flash);
                     EXPECT_FALSE(std::filesystem::exists(d / "d.dmp.partial"));
                   }},
        TargetCase{"LinkAtTheTarget",
                   [](const std::filesystem::path& d) {
                     WriteText(d / "precious", "keep me");
                     // A link at the final name must be replaced by a regular file rather than
                     // written through.
                     std::filesystem::create_symlink(d / "precious", d / "d.dmp");
                   },
                   "d.dmp",
                   EXIT_OK,
                   {"DUMP complete"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>& flash) {
                     EXPECT_EQ(ReadText(d / "precious"), "keep me");
                     EXPECT_EQ(TypeOf(d / "d.dmp"), S_IFREG);
                     EXPECT_TRUE(ReadAll(d / "d.dmp") == flash);
                   }},
        TargetCase{"Fifo",
                   [](const std::filesystem::path& d) {
                     // The FIFO must still be a FIFO afterwards, and no work file may appear
                     // beside it.
                     ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
                   },
                   "pipe",
                   EXIT_OPERATION_FAILED,
                   {"Dump file not created : @/pipe : not a regular file (a FIFO)",
                    "Internal Error! (file creation)"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>&) {
                     EXPECT_EQ(TypeOf(d / "pipe"), S_IFIFO);
                     EXPECT_FALSE(std::filesystem::exists(d / "pipe.partial"));
                   }},
        TargetCase{"CharacterDevice",
                   [](const std::filesystem::path& d) {
                     // `mknod` makes a character device node, which needs root; afterwards it must
                     // still be one.
                     ASSERT_EQ(::mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
                   },
                   "full",
                   EXIT_OPERATION_FAILED,
                   {"Dump file not created : @/full : not a regular file (a character device)",
                    "Internal Error! (file creation)"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>&) {
                     EXPECT_EQ(TypeOf(d / "full"), S_IFCHR);
                   },
                   TargetCase::Runs::AsRoot},
        TargetCase{"MissingFolder",
                   [](const std::filesystem::path&) {},
                   "missing/d.dmp",
                   EXIT_OPERATION_FAILED,
                   {"Dump file not created : @/missing : No such file or directory",
                    "Internal Error! (file creation)"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>&) {
                     // The program must not create the missing folder.
                     EXPECT_FALSE(std::filesystem::exists(d / "missing"));
                   }},
        TargetCase{"ReadOnlyFolder",
                   [](const std::filesystem::path& d) {
                     // Mode 0555 keeps a non-root user from creating the work file.
                     std::filesystem::create_directories(d / "ro");
                     ::chmod((d / "ro").c_str(), 0555);
                   },
                   "ro/d.dmp",
                   EXIT_OPERATION_FAILED,
                   {"Dump file not created : @/ro/d.dmp.partial : Permission denied",
                    "Internal Error! (file creation)"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>&) {
                     EXPECT_TRUE(std::filesystem::is_empty(d / "ro"));
                     ::chmod((d / "ro").c_str(), 0755);
                   },
                   TargetCase::Runs::AsOther},
        TargetCase{"FolderAtTheWorkName",
                   [](const std::filesystem::path& d) {
                     // A folder at the work name blocks the dump, and no final file may appear.
                     std::filesystem::create_directories(d / "d.dmp.partial");
                   },
                   "d.dmp",
                   EXIT_OPERATION_FAILED,
                   {"Dump file not created : @/d.dmp.partial : not a regular file (a folder)"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>&) {
                     EXPECT_TRUE(std::filesystem::is_directory(d / "d.dmp.partial"));
                     EXPECT_FALSE(std::filesystem::exists(d / "d.dmp"));
                   }},
        // A folder names where the proposed name goes; a folder under that
        // name fails the dump at its end, which keeps what it read.
        TargetCase{"FolderUnderTheProposedName",
                   [](const std::filesystem::path& d) {
                     // The child x keeps the folder at the proposed name from being empty; the
                     // check shows it survives next to the work file.
                     std::filesystem::create_directories(d / "out/nordump0x0_0x1000.dmp/x");
                   },
                   "out",
                   EXIT_OPERATION_FAILED,
                   {"Dump file not written : @/out/nordump0x0_0x1000.dmp : Is a directory",
                    "Error flashing erase : File write error"},
                   [](const std::filesystem::path& d, const std::vector<uint8_t>& flash) {
                     EXPECT_TRUE(ReadAll(d / "out/nordump0x0_0x1000.dmp.partial") == flash);
                     EXPECT_TRUE(std::filesystem::exists(d / "out/nordump0x0_0x1000.dmp/x"));
                   }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qnv::cli
