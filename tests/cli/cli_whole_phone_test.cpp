// The erase, format and whole-phone operations of qnvdl-cli against the
// in-process simulated phone: the program's exit status, its log and the
// phone's flash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "items/download_items.h"
#include "link/section_image.h"
#include "sim/simulator.h"
#include "tests/cli/event_lines.h"

namespace qnv::cli {
namespace {

struct CliRun {
  int status = -1;
  std::string log;
};

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs qnvdl-cli with `args`; its exit status and standard output (with
// its standard error, where the boxes go, when `withBoxes`).
CliRun RunCli(const std::vector<std::string>& args, bool withBoxes = false) {
  std::string command = Quoted(QNV_CLI_PATH);
  for (const std::string& a : args) command += " " + Quoted(a);
  command += withBoxes ? " 2>&1 </dev/null" : " 2>/dev/null </dev/null";
  CliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.log.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// Data of an image set's first section: a pattern with the build-information
// mark where it falls in the file (byte 132, behind the 8-byte header).
std::vector<uint8_t> ImageSetData(size_t size) {
  std::vector<uint8_t> data = Pattern(size, 1);
  const uint8_t mark[] = {0xCC, 0xAE, 0xCE, 0xAA, 'v', '1', 0};
  std::copy(std::begin(mark), std::end(mark), data.begin() + 132 - SECTION_HEADER_SIZE);
  return data;
}

class CliWholePhone : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("qnv_cli_whole_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "tree" / "sub");
    std::vector<uint8_t> set(SECTION_HEADER_SIZE);
    EncodeSectionHeader({0x20000, static_cast<uint32_t>(img_.size())}, set.data());
    set.insert(set.end(), img_.begin(), img_.end());
    imgset_ = Write("set.img", set);
    rsrc1_ = Write("r.rc1", rsrc1Bytes_);
    rsrc2_ = Write("r.rc2", rsrc2Bytes_);
    std::ofstream(dir_ / "tree" / "sub" / "hello.txt") << "hello phone\n";
    fs_ = (dir_ / "fs.hvz").string();
    ASSERT_EQ(RunCli({"pack-fs", (dir_ / "tree").string(), fs_}).status, EXIT_OK);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<std::string> Args(sim::Simulator& phone, std::vector<std::string> more) {
    std::vector<std::string> args = {
        "--port",  phone.PortPath(), "--time-scale", "0.05",  "--no-progress",
        "--color", "never",          "--imgset",     imgset_, "--rsrc1",
        rsrc1_,    "--rsrc2",        rsrc2_,         "--fs",  fs_};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  std::filesystem::path dir_;
  const std::vector<uint8_t> img_ = ImageSetData(3000);
  const std::vector<uint8_t> rsrc1Bytes_ = Pattern(2000, 2);
  const std::vector<uint8_t> rsrc2Bytes_ = Pattern(1000, 3);
  std::string imgset_, rsrc1_, rsrc2_, fs_;
};

// "--no" answers the warning: nothing is erased, status 5; "--yes" erases.
TEST_F(CliWholePhone, EraseFollowsTheAnswer) {
  sim::Simulator phone({});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  phone.WriteNand(0, Pattern(0x20000, 4));

  const CliRun declined = RunCli(Args(phone, {"--no", "start", "erase", "nand"}));
  EXPECT_EQ(declined.status, EXIT_CANCELLED) << declined.log;
  EXPECT_EQ(declined.log.find("NAND Flash all erase"), std::string::npos);
  EXPECT_TRUE(phone.ReadNand(0, 0x20000) == Pattern(0x20000, 4));

  const CliRun erased = RunCli(Args(phone, {"--yes", "start", "erase", "nand", "format", "rkd"}));
  EXPECT_EQ(erased.status, EXIT_OK) << erased.log;
  EXPECT_TRUE(phone.ReadNand(0, 0x20000) == std::vector<uint8_t>(0x20000, 0xFF));
  EXPECT_NE(erased.log.find("Now NAND RKD Format Setting"), std::string::npos);
}

// A failing step of NOR + NAND: status 1, the log ends with that step's
// own lines, no end report.
TEST_F(CliWholePhone, FailedSequenceStepIsAFailedOperation) {
  sim::SimOptions options;
  options.faults.failAtBlock = 0;
  sim::Simulator phone(options);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  const CliRun run = RunCli(Args(phone, {"start", "download", "nor+nand"}));
  EXPECT_EQ(run.status, EXIT_OPERATION_FAILED) << run.log;
  EXPECT_EQ(run.log.find("TOTAL Elapsed Time"), std::string::npos);
  const size_t last = run.log.rfind("( Elapsed Time :");
  ASSERT_NE(last, std::string::npos) << run.log;
  EXPECT_EQ(run.log.find('\n', last), run.log.size() - 1) << run.log;
  EXPECT_GT(last, run.log.rfind("NOR : Imgset Download"));
}

// start --auto-all writes every item and builds the file system.
TEST_F(CliWholePhone, AutoAllWritesEverything) {
  sim::Simulator phone({});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  const CliRun run = RunCli(Args(phone, {"--auto-all", "start", "disconnect"}));
  EXPECT_EQ(run.status, EXIT_OK) << run.log;
  EXPECT_TRUE(phone.ReadNor(0x20000, static_cast<uint32_t>(img_.size())) == img_);
  EXPECT_TRUE(phone.ReadNand(0x50000, static_cast<uint32_t>(rsrc1Bytes_.size())) == rsrc1Bytes_);
  EXPECT_TRUE(phone.ReadNand(0xB10000, static_cast<uint32_t>(rsrc2Bytes_.size())) == rsrc2Bytes_);
  EXPECT_NE(run.log.find("TOTAL Elapsed Time"), std::string::npos);
}

// The event stream of the whole-phone job, checked against the phone: the
// steps start and end one after the other, each transfer's blocks add up to
// its bytes and hold on the phone what the file holds, its pieces rise a
// piece at a time to exactly the data it sends (the image set's without its
// section header), and the run ends with its result.
TEST_F(CliWholePhone, EventsFollowTheWholeSequence) {
  sim::Simulator phone({});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  const std::string eventsPath = (dir_ / "events.jsonl").string();
  const CliRun run =
      RunCli(Args(phone, {"--events", eventsPath, "--auto-all", "start", "disconnect"}));
  ASSERT_EQ(run.status, EXIT_OK) << run.log;
  const std::vector<nlohmann::json> events = test::ReadEvents(eventsPath);
  ASSERT_FALSE(events.empty());

  double last = 0.0;
  std::string openStep;
  std::vector<std::string> steps;
  for (const nlohmann::json& event : events) {
    EXPECT_EQ(event.value("port", ""), phone.PortPath()) << event;
    EXPECT_GE(event["t"].get<double>(), last) << event;
    last = event["t"].get<double>();
    const std::string kind = event["event"];
    if (kind == "step_start") {
      EXPECT_EQ(openStep, "") << "a step began inside another: " << event;
      openStep = event["step"];
      steps.push_back(openStep);
    } else if (kind == "step_end") {
      EXPECT_EQ(event["step"], openStep) << event;
      EXPECT_EQ(event["outcome"], "succeeded") << event;
      openStep.clear();
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"Connect", "Imgset Download", "NAND Flash all erase",
                                             "Rsrc1 Download", "Rsrc2 Download",
                                             "HVZ Format & Download"}));

  // Each transfer's blocks, until the next transfer or the end of its step.
  struct Transfer {
    const char* file;
    const std::vector<uint8_t>& bytes;
    bool nand;
  };
  for (const Transfer& t : {Transfer{"set.img", img_, false}, Transfer{"r.rc1", rsrc1Bytes_, true},
                            Transfer{"r.rc2", rsrc2Bytes_, true}}) {
    SCOPED_TRACE(t.file);
    auto at = std::find_if(events.begin(), events.end(), [&](const nlohmann::json& e) {
      return e["event"] == "transfer_start" && e["file"] == t.file;
    });
    ASSERT_NE(at, events.end());
    EXPECT_EQ((*at)["bytes"], t.bytes.size() + (t.nand ? 0 : SECTION_HEADER_SIZE));
    EXPECT_EQ((*at)["data_bytes"], t.bytes.size());
    uint64_t sent = 0;
    uint64_t piecesDone = 0;
    for (++at;
         at != events.end() && (*at)["event"] != "transfer_start" && (*at)["event"] != "step_end";
         ++at) {
      if ((*at)["event"] == "piece") {
        const uint64_t done = (*at)["bytes_done"];
        EXPECT_GT(done, piecesDone) << *at;
        EXPECT_LE(done - piecesDone, 1024u) << *at;
        EXPECT_EQ((*at)["bytes_total"], t.bytes.size()) << *at;
        piecesDone = done;
        continue;
      }
      if ((*at)["event"] != "block") continue;
      // A block's pieces went out before it was done.
      EXPECT_EQ(piecesDone, sent + (*at)["bytes"].get<uint64_t>()) << *at;
      const uint32_t address = (*at)["address"];
      const uint32_t bytes = (*at)["bytes"];
      const std::vector<uint8_t> flash =
          t.nand ? phone.ReadNand(address, bytes) : phone.ReadNor(address, bytes);
      EXPECT_TRUE(std::equal(flash.begin(), flash.end(), t.bytes.begin() + sent))
          << "block at " << address;
      sent += bytes;
    }
    EXPECT_EQ(sent, t.bytes.size());
    EXPECT_EQ(piecesDone, t.bytes.size());
  }

  const std::vector<nlohmann::json> operations = test::OfKind(events, "operation_end");
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0]["operation"], "start");
  EXPECT_EQ(operations[1]["operation"], "disconnect");
  const nlohmann::json& result = events.back();
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["outcome"], "succeeded");
  EXPECT_EQ(result["exit_status"], EXIT_OK);
  EXPECT_GT(result["elapsed_s"].get<double>(), 0.0);
}

// A phone that falls silent on the erase frame (after the handshake byte,
// the preboot, the NAND driver and two frames, the driver's type question
// and the speed, it takes the erase frame but its last byte) never confirms
// the erase. The erase-all fails as the partial erase does: status 1, the
// erase box with the time-out's text, and no box that says it is done.
TEST_F(CliWholePhone, EraseThePhoneNeverConfirmsFails) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    const char* workLine;
  } cases[] = {
      {"all", {"--yes", "start", "erase", "nand"}, "Now NAND All blocks erasing"},
      {"area", {"start", "erase", "nand-area", "20000", "3FFFF"}, "Now Partial erase start!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions options;
    options.faults.silenceAfterBytes = 1 + 2056 + 333116 + 3 * 16 - 1;
    sim::Simulator phone(options);
    std::string error;
    ASSERT_TRUE(phone.Start(&error)) << error;
    // The erase's time-out is long; a smaller scale shortens it.
    std::vector<std::string> words = {"--time-scale", "0.01"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CliRun run = RunCli(Args(phone, words), true);
    EXPECT_EQ(run.status, EXIT_OPERATION_FAILED) << run.log;
    EXPECT_EQ(phone.Log().Count("flash", "erased"), 0u);
    EXPECT_NE(run.log.find(c.workLine), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Error flashing erase : No respone at the target phone"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("Erase complete"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("DUMP Complete"), std::string::npos) << run.log;
  }
}

// A mistake in the file system's files on this PC is refused before
// anything reaches the phone, by every operation that writes the file
// system: status 4 and the reason, no command frame in the phone's wire
// log (no erase, no format setting, no file-system frame) and its NAND
// flash as it was.
TEST_F(CliWholePhone, FileSystemFilesAreCheckedBeforeAnythingIsSent) {
  const std::string list = (dir_ / "fs.cfg").string();
  const std::string head = "HVZVERSION : QM48 FS 1.0     \r\nDIR_NAME : sub\r\n";
  auto listWith = [list](std::string text) {
    return [list, text] { std::ofstream(list, std::ios::binary | std::ios::trunc) << text; };
  };
  auto sizes = [head, listWith](const std::vector<std::string>& values) {
    std::string text = head;
    for (size_t i = 0; i < values.size(); ++i) {
      text += "FILE_NAME : sub\\f" + std::to_string(i) + "\r\nFILE_SIZE : " + values[i] + "\r\n";
    }
    return listWith(text);
  };
  const std::vector<std::string> fsOnly = {"start", "download", "fs=" + fs_};
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string report;
    std::vector<std::string> words;
  } cases[] = {
      {"ListMissing", [list] { std::filesystem::remove(list); }, "Fail to open " + list, fsOnly},
      {"ListIsAFolder",
       [list] {
         std::filesystem::remove(list);
         std::filesystem::create_directory(list);
       },
       "Fail to open " + list, fsOnly},
      {"ListIsAFifo",
       [list] {
         std::filesystem::remove(list);
         ::mkfifo(list.c_str(), 0600);
       },
       "Fail to open " + list, fsOnly},
      {"ListIsADevice",
       [list] {
         std::filesystem::remove(list);
         std::filesystem::create_symlink("/dev/null", list);
       },
       "Fail to open " + list, fsOnly},
      // Sparse: 60 GB of list once ran the program out of memory.
      {"ListOf60GB", [list] { std::filesystem::resize_file(list, 60ull << 30); },
       "Fail to open " + list, fsOnly},
      {"ImageOneByteLonger", [this] { std::ofstream(fs_, std::ios::app) << 'x'; },
       "HVZ file size mismatched!!!", fsOnly},
      {"HugeSize", sizes({"99999999999999999999"}), "HVZ file size mismatched!!!", fsOnly},
      {"NegativeSize", sizes({"-1", "13"}), "HVZ file size mismatched!!!", fsOnly},
      {"SizeBeyond31Bits", sizes({"4294967308"}), "HVZ file size mismatched!!!", fsOnly},
      // 2^31 - 1 + 2^31 - 1 + 14 = 2^32 + 12: the image's 12 bytes in 32 bits.
      {"SumWrapsAround32Bits", sizes({"2147483647", "2147483647", "14"}),
       "HVZ file size mismatched!!!", fsOnly},
      {"NoVersion", listWith("DIR_NAME : sub\r\nFILE_NAME : sub\\f\r\nFILE_SIZE : 12\r\n"),
       "HVZVERSION not found in cfg file", fsOnly},
      // The whole-phone operations erase the NAND flash first.
      {"NorAndNandListMissing",
       [list] { std::filesystem::remove(list); },
       "Fail to open " + list,
       {"start", "download", "nor+nand"}},
      {"AllNandNoVersion",
       listWith("DIR_NAME : sub\r\nFILE_NAME : sub\\f\r\nFILE_SIZE : 12\r\n"),
       "HVZVERSION not found in cfg file",
       {"start", "download", "all-nand"}},
      {"AutoAllImageOneByteLonger",
       [this] { std::ofstream(fs_, std::ios::app) << 'x'; },
       "HVZ file size mismatched!!!",
       {"--auto-all", "start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(list);
    ASSERT_EQ(RunCli({"pack-fs", (dir_ / "tree").string(), fs_}).status, EXIT_OK);
    c.spoil();
    sim::Simulator phone({});
    std::string error;
    ASSERT_TRUE(phone.Start(&error)) << error;
    const auto nand = Pattern(0x20000, 7);
    phone.WriteNand(ItemInfo(ItemKey::FileSystem).address, nand);

    const CliRun run = RunCli(Args(phone, c.words), true);
    EXPECT_EQ(run.status, EXIT_CHECK_REFUSED) << run.log;
    EXPECT_NE(run.log.find(c.report), std::string::npos) << run.log;
    EXPECT_EQ(phone.Log().Count("frame", "FC_Hvz"), 0u);
    EXPECT_EQ(phone.Log().Count("frame"), 0u);
    EXPECT_TRUE(phone.ReadNand(ItemInfo(ItemKey::FileSystem).address, 0x20000) == nand);
  }
  std::filesystem::remove_all(list);
}

// The new words of the command line and their refusals.
TEST(CliWholePhoneParse, OperationsAndFiles) {
  const ParseResult ok = ParseCommandLine(
      {"--port",     "COM3",     "--imgset", "a.img",    "--calset=c.img", "--rsrc1",
       "r1",         "--rsrc2",  "r2",       "--fs",     "f.hvz",          "--include-calset",
       "--auto-all", "start",    "erase",    "nand",     "erase",          "bootloader",
       "erase",      "nor-hvz",  "format",   "hvz",      "format",         "RKD",
       "bootloader", "download", "all-nor",  "download", "all-nand",       "download",
       "nor+nand"});
  ASSERT_TRUE(ok.ok) << ok.error;
  const CliOptions& o = ok.options;
  EXPECT_EQ(o.itemFiles[ItemKey::ImageSet], "a.img");
  EXPECT_EQ(o.itemFiles[ItemKey::Calset], "c.img");
  EXPECT_EQ(o.itemFiles[ItemKey::Rsrc1], "r1");
  EXPECT_EQ(o.itemFiles[ItemKey::Rsrc2], "r2");
  EXPECT_EQ(o.itemFiles[ItemKey::FileSystem], "f.hvz");
  EXPECT_TRUE(o.includeCalset);
  EXPECT_TRUE(o.autoAll);
  ASSERT_EQ(o.operations.size(), 10u);
  EXPECT_EQ(o.operations[1].erase, EraseTarget::Nand);
  EXPECT_EQ(o.operations[2].erase, EraseTarget::Bootloader);
  EXPECT_EQ(o.operations[3].erase, EraseTarget::NorHvz);
  EXPECT_EQ(o.operations[4].format, FormatTarget::Hvz);
  EXPECT_EQ(o.operations[5].format, FormatTarget::Rkd);
  EXPECT_EQ(o.operations[6].kind, OperationKind::Bootloader);
  EXPECT_EQ(o.operations[7].downloadChoice, CHOICE_ALL_NOR);
  EXPECT_EQ(o.operations[8].downloadChoice, CHOICE_ALL_NAND);
  EXPECT_EQ(o.operations[9].downloadChoice, CHOICE_ALL_NOR_NAND);
  // Plain items still take ITEM=FILE.
  const ParseResult item = ParseCommandLine({"--port", "COM3", "start", "download", "rsrc1=x"});
  ASSERT_TRUE(item.ok);
  EXPECT_EQ(item.options.operations[1].kind, OperationKind::Download);

  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--port", "COM3", "start", "erase", "nor"},
       "'erase' needs nand, bootloader, nor-hvz or nand-area"},
      {{"--port", "COM3", "start", "format"}, "'format' needs hvz or rkd"},
      {{"--port", "COM3", "erase", "nand"}, "needs a 'start' before it"},
      {{"--port", "COM3", "--imgset"}, "--imgset needs a file"},
  };
  for (const auto& b : bad) {
    const ParseResult r = ParseCommandLine(b.args);
    EXPECT_FALSE(r.ok) << b.error;
    EXPECT_NE(r.error.find(b.error), std::string::npos) << r.error;
  }
  for (const char* word : {"erase nand", "format hvz|rkd", "download nor+nand", "--auto-all",
                           "--include-calset", "--imgset", "bootloader"}) {
    EXPECT_NE(UsageText().find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace qnv::cli
