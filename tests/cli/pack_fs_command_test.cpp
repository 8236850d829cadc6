// pack-fs as the command line runs it: targets that must be left as they
// were (folders, FIFOs, a full disk) or replaced without following a link,
// with the failed path and the reason in the message and the status of the
// program; names with control characters shown on one harmless line.
#include "cli/pack_fs_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "cli/exit_codes.h"
#include "tests/fscontent/temp_folder.h"
#include "tests/support/file_size_limit.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Reads the whole file as raw bytes. A path that cannot be opened yields an empty string, so a
// check on it fails on content rather than throwing.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link reports S_IFLNK and not its target's type; a path that does not
// exist gives 0. NewPairIsThere relies on this to tell a replaced link from one that was written
// through.
mode_t TypeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Counts what out/ holds. The checks expect exactly 2, so any extra entry the command leaves
// beside the pair fails them.
size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// status stays -1 until RunPackFsCommand has returned.
struct PackRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs pack-fs in this process with args as the command line would pass them. Both output streams
// are captured into strings so the test can search standard error.
PackRun Pack(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  PackRun run;
  run.status = RunPackFsCommand(args, "", out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// One target scenario: make alters the starting pair, the command must end with status, and check
// then inspects what is left on disk.
struct TargetCase {
  const char* name;
  // Changes the old pair out/o.hvz ("old image") and out/o.cfg ("old list").
  std::function<void(const TempFolder&)> make;
  int status;
  const char* message;  // a part of standard error; "@" stands for the folder
  std::function<void(const TempFolder&)> check;
  const char* out = "out/o.hvz";
  // The limit is in bytes and is held only while the command runs. FullDisk sets 100, below the
  // 1000-byte image the tree packs to, and so expects "File too large".
  uint64_t diskFullAfter = 0;  // 0: room enough
};

// Lets googletest print a failing parameter by its case name.
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class PackFsTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PackFsTarget, LeavesTheOldPairOrReplacesItWhole) {
  const TargetCase& c = GetParam();
  TempFolder dir;
  // A single 1000-byte file, so a good run gives an image of exactly those bytes and a list with
  // FILE_SIZE : 1000.
  dir.Write("tree/d/f", std::string(1000, 'n'));
  dir.Write("out/o.hvz", "old image");
  dir.Write("out/o.cfg", "old list");
  c.make(dir);
  PackRun run;
  // The FileSizeLimit object is scoped to this branch, so the setup writes above never run under
  // the limit. Only the pack itself does.
  if (c.diskFullAfter > 0) {
    test::FileSizeLimit full(c.diskFullAfter);
    run = Pack({dir / "tree", dir / c.out});
  } else {
    run = Pack({dir / "tree", dir / c.out});
  }
  EXPECT_EQ(run.status, c.status) << run.err;
  // Only the first "@" is replaced; "@/out/o.cfg: Is a directory" becomes the temp folder's path
  // followed by "/out/o.cfg: Is a directory". An empty message is found at offset 0, so the
  // EXIT_OK cases check no text.
  std::string message = c.message;
  if (const size_t at = message.find('@'); at != std::string::npos) {
    message.replace(at, 1, dir.Path().string());
  }
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  c.check(dir);
}

// The old pair, untouched, and nothing else in out/.
void OldPairStays(const TempFolder& d) {
  EXPECT_EQ(Read(d.Path() / "out/o.hvz"), "old image");
  EXPECT_EQ(Read(d.Path() / "out/o.cfg"), "old list");
  EXPECT_EQ(Entries(d.Path() / "out"), 2u);
}

// Both names must be regular files, not links, holding the new content. The count of 2 shows
// nothing else was left in out/.
void NewPairIsThere(const TempFolder& d) {
  EXPECT_EQ(TypeOf(d.Path() / "out/o.hvz"), S_IFREG);
  EXPECT_EQ(TypeOf(d.Path() / "out/o.cfg"), S_IFREG);
  EXPECT_EQ(Read(d.Path() / "out/o.hvz"), std::string(1000, 'n'));
  EXPECT_NE(Read(d.Path() / "out/o.cfg").find("FILE_SIZE : 1000"), std::string::npos);
  EXPECT_EQ(Entries(d.Path() / "out"), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PackFsTarget,
    ::testing::Values(TargetCase{"ListIsAFolder",
                                 [](const TempFolder& d) {
                                   // A non-empty folder under the list name. Its check requires
                                   // out/o.cfg/x to survive, so the folder must not be removed or
                                   // emptied.
                                   fs::remove(d.Path() / "out/o.cfg");
                                   fs::create_directories(d.Path() / "out/o.cfg/x");
                                 },
                                 EXIT_OPERATION_FAILED, "@/out/o.cfg: Is a directory",
                                 [](const TempFolder& d) {
                                   EXPECT_EQ(Read(d.Path() / "out/o.hvz"), "old image");
                                   EXPECT_TRUE(fs::exists(d.Path() / "out/o.cfg/x"));
                                   EXPECT_EQ(Entries(d.Path() / "out"), 2u);
                                 }},
                      TargetCase{"ImageIsAnEmptyFolder",
                                 [](const TempFolder& d) {
                                   // Even an empty folder under the image name has to stay a
                                   // folder.
                                   fs::remove(d.Path() / "out/o.hvz");
                                   fs::create_directories(d.Path() / "out/o.hvz");
                                 },
                                 EXIT_OPERATION_FAILED, "@/out/o.hvz: Is a directory",
                                 [](const TempFolder& d) {
                                   EXPECT_TRUE(fs::is_directory(d.Path() / "out/o.hvz"));
                                   EXPECT_EQ(Read(d.Path() / "out/o.cfg"), "old list");
                                   EXPECT_EQ(Entries(d.Path() / "out"), 2u);
                                 }},
                      TargetCase{"ImageIsAFifo",
                                 [](const TempFolder& d) {
                                   fs::remove(d.Path() / "out/o.hvz");
                                   // mode 0600 FIFO. The check uses TypeOf (lstat) and never reads
                                   // it, so the test cannot block on it.
                                   ASSERT_EQ(::mkfifo((d / "out/o.hvz").c_str(), 0600), 0);
                                 },
                                 EXIT_OPERATION_FAILED, "@/out/o.hvz: not a regular file (a FIFO)",
                                 [](const TempFolder& d) {
                                   EXPECT_EQ(TypeOf(d.Path() / "out/o.hvz"), S_IFIFO);
                                   EXPECT_EQ(Read(d.Path() / "out/o.cfg"), "old list");
                                   EXPECT_EQ(Entries(d.Path() / "out"), 2u);
                                 }},
                      TargetCase{"FullDisk", [](const TempFolder&) {}, EXIT_OPERATION_FAILED,
                                 "@/out/o.hvz: the image cannot be written: File too large",
                                 OldPairStays, "out/o.hvz", 100},
                      TargetCase{"MissingFolder", [](const TempFolder&) {}, EXIT_OPERATION_FAILED,
                                 "@/missing: No such file or directory",
                                 [](const TempFolder& d) {
                                   // The target lies in a folder that does not exist. The command
                                   // must fail without creating that folder and without touching
                                   // out/.
                                   OldPairStays(d);
                                   EXPECT_FALSE(fs::exists(d.Path() / "missing"));
                                 },
                                 "missing/o.hvz"},
                      // A link under either name is replaced; what it named stays.
                      TargetCase{"ImageIsALinkOutside",
                                 [](const TempFolder& d) {
                                   // The image name becomes a link to a file outside out/. The run
                                   // must succeed and replace the link itself.
                                   d.Write("precious.hvz", "keep me");
                                   fs::remove(d.Path() / "out/o.hvz");
                                   fs::create_symlink(d.Path() / "precious.hvz",
                                                      d.Path() / "out/o.hvz");
                                 },
                                 EXIT_OK, "",
                                 [](const TempFolder& d) {
                                   NewPairIsThere(d);
                                   EXPECT_EQ(Read(d.Path() / "precious.hvz"), "keep me");
                                   // No precious.cfg may appear. The list's name must come from
                                   // the given path, not from where the link pointed.
                                   EXPECT_FALSE(fs::exists(d.Path() / "precious.cfg"));
                                 }},
                      TargetCase{"ListIsALinkOutside",
                                 [](const TempFolder& d) {
                                   d.Write("precious.cfg", "keep me");
                                   fs::remove(d.Path() / "out/o.cfg");
                                   fs::create_symlink(d.Path() / "precious.cfg",
                                                      d.Path() / "out/o.cfg");
                                 },
                                 EXIT_OK, "",
                                 [](const TempFolder& d) {
                                   NewPairIsThere(d);
                                   EXPECT_EQ(Read(d.Path() / "precious.cfg"), "keep me");
                                 }}),
    [](const auto& row) { return std::string(row.param.name); });

// A name with control characters is refused on one line that shows them as
// symbols: no escape sequence reaches the terminal, no line is split.
TEST(PackFsMessages, ControlCharactersInNamesStayHarmless) {
  // Each raw name is paired with the exact bytes its message must show, as the trailing comments
  // render them.
  const std::pair<std::string, std::string> names[] = {
      {"\x1b]0;pwned\x07", "\xE2\x90\x9B]0;pwned\xE2\x90\x87"},  // ␛]0;pwned␇
      {"a\nb",
       "a\xE2\x90\x8A"
       "b"},  // a␊b
      {"a\rb",
       "a\xE2\x90\x8D"
       "b"},  // a␍b
      {"a\x7f"
       "b",
       "a\xE2\x90\xA1"
       "b"},  // a␡b
      {"a\xC2\x9B"
       "2J",
       "a\xEF\xBF\xBD"
       "2J"},  // C1 CSI as U+FFFD
  };
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(shown);
    TempFolder dir;
    dir.Write("tree/d/f", "x");
    // The bad name sits beside an ordinary file, so the refusal comes from the name alone.
    dir.Write("tree/d/" + name, "x");
    const PackRun run = Pack({dir / "tree", dir / "o.hvz"});
    EXPECT_EQ(run.status, EXIT_CHECK_REFUSED);
    ASSERT_FALSE(run.err.empty());
    // The only newline is the last byte, so the message is one line however many line breaks the
    // name held.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // Checks every byte but the final newline. It rejects C0 controls and DEL, and a 0xC2 lead
    // byte followed by a byte below 0xA0, which is a UTF-8 encoded C1 control. The bound i + 1 <
    // size keeps err[i + 1] in range.
    for (size_t i = 0; i + 1 < run.err.size(); ++i) {
      const auto byte = static_cast<unsigned char>(run.err[i]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << i << " of " << run.err;
      EXPECT_FALSE(byte == 0xC2 && static_cast<unsigned char>(run.err[i + 1]) < 0xA0) << run.err;
    }
    // The shown form must appear after the name's parent folder and before the start of the
    // reason.
    EXPECT_NE(run.err.find("/d/" + shown + ": name "), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace qnv::cli
