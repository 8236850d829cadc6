// qnvdl-cli with several --port options: the same operations on three
// simulated phones at once, one of them faulty; the refusals before anything
// starts; Ctrl-C for all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "items/download_items.h"
#include "platform/device_session_lock.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/event_lines.h"
#include "tests/support/foreign_holder.h"
#include "tests/support/text_lines.h"

namespace qnv::cli {
namespace {

// The text without the log's colour codes.
std::string WithoutColour(std::string text) {
  for (const char* code : {"\x1b[34m", "\x1b[31m", "\x1b[0m"}) {
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at)) {
      text.erase(at, std::string(code).size());
    }
  }
  return text;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The phone's last events, for a failure message: what it heard and said.
std::string LastEvents(const sim::Simulator& phone, size_t count = 40) {
  const std::vector<sim::SimEvent> events = phone.Log().Events();
  std::string text = phone.PortPath() + " last events:\n";
  for (size_t i = events.size() > count ? events.size() - count : 0; i < events.size(); ++i) {
    std::string line = sim::FormatEvent(events[i]);
    if (line.size() > 160) line = line.substr(0, 160) + "...";
    text += line + "\n";
  }
  return text;
}

bool PortWasOpened(const sim::Simulator& phone) {
  for (const sim::SimEvent& e : phone.Log().Events()) {
    if (e.kind == "port" && e.text.rfind("opened", 0) == 0) return true;
  }
  return false;
}

class CliStation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("qnv_station_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    image_.resize(200000);
    uint32_t x = 12345;
    for (auto& b : image_) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    std::ofstream(dir_ / "r.rc1", std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()),
               static_cast<std::streamsize>(image_.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A phone that asks for small blocks, so a fault can strike mid-transfer.
  sim::Simulator& AddPhone(int failAtBlock = -1, uint32_t blockSize = 0x8000) {
    sim::SimOptions options;
    options.programBlockSize = blockSize;
    options.faults.failAtBlock = failAtBlock;
    // A link names the phone's port, as a port map entry would.
    options.linkPath = (dir_ / ("phone" + std::to_string(phones_.size()))).string();
    phones_.push_back(std::make_unique<sim::Simulator>(options));
    std::string error;
    EXPECT_TRUE(phones_.back()->Start(&error)) << error;
    return *phones_.back();
  }

  std::vector<std::string> PortArgs() const {
    std::vector<std::string> args;
    for (const auto& phone : phones_) {
      args.push_back("--port");
      args.push_back(phone->PortPath());
    }
    return args;
  }

  std::vector<std::string> Args(std::vector<std::string> tail) const {
    std::vector<std::string> args = PortArgs();
    for (const char* a : {"--time-scale", "0.05", "--speed", "921K"}) args.push_back(a);
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }

  // The summary row of a port: the line that starts with its name and a gap.
  static std::string SummaryRow(const std::string& output, const std::string& port) {
    for (const std::string& line : test::TextLines(output)) {
      if (line.rfind(port + "  ", 0) == 0) return line;
    }
    return "";
  }

  std::filesystem::path dir_;
  std::vector<uint8_t> image_;
  std::vector<std::unique_ptr<sim::Simulator>> phones_;
};

// The station's event stream: every port's events carry its port, every
// port ends with its result, and the summary comes last with the station's
// exit status.
TEST_F(CliStation, EventsOfThreePhonesOneFailing) {
  AddPhone();
  AddPhone(2);  // answers FP_Failed for the third block
  AddPhone();
  const std::string eventsPath = (dir_ / "events.jsonl").string();
  CliProcess cli(Args({"--events", eventsPath, "start", "download",
                       "rsrc1=" + (dir_ / "r.rc1").string(), "disconnect"}));
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(120), EXIT_OPERATION_FAILED) << cli.Log();
  const std::vector<nlohmann::json> events = test::ReadEvents(eventsPath);
  ASSERT_FALSE(events.empty());

  for (size_t i = 0; i < phones_.size(); ++i) {
    const std::string port = phones_[i]->PortPath();
    SCOPED_TRACE(port);
    std::vector<nlohmann::json> mine;
    for (const auto& event : events) {
      if (event.value("port", "") == port) mine.push_back(event);
    }
    ASSERT_FALSE(mine.empty());
    const nlohmann::json& result = mine.back();
    EXPECT_EQ(result["event"], "result");
    uint64_t written = 0;
    for (const auto& block : test::OfKind(mine, "block")) written += block["bytes"].get<uint64_t>();
    if (i == 1) {
      EXPECT_EQ(result["outcome"], "failed");
      EXPECT_EQ(result["failed_step"], "Rsrc1 Download");
      EXPECT_EQ(result["exit_status"], EXIT_OPERATION_FAILED);
      EXPECT_LT(written, image_.size());
    } else {
      EXPECT_EQ(result["outcome"], "succeeded");
      EXPECT_EQ(result["exit_status"], EXIT_OK);
      EXPECT_EQ(written, image_.size());
    }
  }
  const nlohmann::json& summary = events.back();
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_FALSE(summary.contains("port"));
  EXPECT_EQ(summary["exit_status"], EXIT_OPERATION_FAILED);
  ASSERT_EQ(summary["ports"].size(), 3u);
  const char* words[] = {"ok", "failed", "ok"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(summary["ports"][i]["port"], phones_[i]->PortPath());
    EXPECT_EQ(summary["ports"][i]["result"], words[i]);
  }
  EXPECT_EQ(summary["ports"][1]["failed_step"], "Rsrc1 Download");
}

TEST_F(CliStation, ThreePhonesAtOnceOneOfThemFailing) {
  sim::Simulator& first = AddPhone();
  sim::Simulator& faulty = AddPhone(2);  // answers FP_Failed for the third block
  sim::Simulator& third = AddPhone();
  const std::string logPath = (dir_ / "station.log").string();
  CliProcess cli(Args({"--color", "always", "--log", logPath, "start", "download",
                       "rsrc1=" + (dir_ / "r.rc1").string(), "disconnect"}),
                 {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(120), EXIT_OPERATION_FAILED) << cli.Log();
  const std::string output = cli.Log();

  // Every healthy phone holds the image; the faulty one does not.
  for (sim::Simulator* phone : {&first, &third}) {
    EXPECT_TRUE(phone->ReadNand(ItemInfo(ItemKey::Rsrc1).address,
                                static_cast<uint32_t>(image_.size())) == image_)
        << LastEvents(*phone);
  }
  EXPECT_FALSE(faulty.ReadNand(ItemInfo(ItemKey::Rsrc1).address,
                               static_cast<uint32_t>(image_.size())) == image_);

  // The summary: a header, then one row per port in the order given.
  const size_t header = output.find("\nport ");
  ASSERT_NE(header, std::string::npos) << output;
  const std::vector<std::string> table = test::TextLines(output.substr(header + 1));
  ASSERT_EQ(table.size(), 4u) << output;
  EXPECT_NE(table[0].find("result"), std::string::npos);
  EXPECT_NE(table[0].find("bytes sent"), std::string::npos);
  EXPECT_NE(table[0].find("failing step"), std::string::npos);
  const std::string bytes = " " + std::to_string(image_.size()) + " ";
  for (size_t i : {0u, 2u}) {
    const std::string& row = table[i + 1];
    EXPECT_EQ(row, SummaryRow(output, phones_[i]->PortPath()));
    EXPECT_NE(row.find("  ok  "), std::string::npos) << row;
    EXPECT_NE(row.find(bytes), std::string::npos) << row;
    EXPECT_EQ(row.back(), '-') << row;
  }
  const std::string& failedRow = table[2];
  EXPECT_EQ(failedRow.rfind(faulty.PortPath() + "  ", 0), 0u) << failedRow;
  EXPECT_NE(failedRow.find("  failed  "), std::string::npos) << failedRow;
  EXPECT_EQ(failedRow.substr(failedRow.size() - 16), "  Rsrc1 Download") << failedRow;
  // Two blocks were taken and the third was sent before the phone failed it.
  EXPECT_NE(failedRow.find(" 98304 "), std::string::npos) << failedRow;

  // Every line before the summary belongs to one port, whole: the log's
  // lines and the message boxes.
  const std::vector<std::string> lines = test::TextLines(output.substr(0, header));
  size_t boxes = 0;
  for (const std::string& line : lines) {
    bool prefixed = false;
    for (const auto& phone : phones_) prefixed |= line.rfind(phone->PortPath() + ":", 0) == 0;
    EXPECT_TRUE(prefixed) << "'" << line << "'";
    boxes += line.find(": NOTICE: Download Finished") != std::string::npos;
  }
  EXPECT_EQ(boxes, 2u) << output;
  for (const auto& phone : phones_) {
    EXPECT_NE(output.find(phone->PortPath() + ": \x1b[31m  * NAND : Rsrc1 Download"),
              std::string::npos)
        << output;
  }

  // The log file: the same lines in the same order, without colour codes.
  const std::string logged = ReadFile(logPath);
  EXPECT_EQ(logged.find('\x1b'), std::string::npos);
  EXPECT_NE(output.find('\x1b'), std::string::npos);
  EXPECT_EQ(logged, WithoutColour(output));
}

TEST_F(CliStation, CtrlCCancelsEveryPhone) {
  AddPhone(-1, 0x400);  // many small blocks: the transfers run long enough
  AddPhone(-1, 0x400);
  CliProcess cli(Args({"start", "download", "rsrc1=" + (dir_ / "r.rc1").string()}));
  ASSERT_TRUE(cli.Started());
  for (const auto& phone : phones_) {
    ASSERT_TRUE(cli.WaitForLog(phone->PortPath() + ":     0 x 50400", 60))
        << cli.Log() << LastEvents(*phones_[0]) << LastEvents(*phones_[1]);
  }
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.WaitAtMost(60), EXIT_CANCELLED) << cli.Log();
  for (const auto& phone : phones_) {
    EXPECT_NE(SummaryRow(cli.Log(), phone->PortPath()).find("  cancelled  "), std::string::npos)
        << cli.Log();
    EXPECT_NE(cli.Log().find(phone->PortPath() + ":   CANCELED"), std::string::npos) << cli.Log();
    EXPECT_NE(cli.Log().find(phone->PortPath() + ":   The phone's flash is partly written"),
              std::string::npos)
        << cli.Log();
  }
}

// Standard error of a run, its standard output thrown away.
std::string ErrorsOf(const std::vector<std::string>& args, int* status) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  CliProcess cli(args, {.withErrors = false, .setEnv = {}, .outFd = devNull});
  ::close(devNull);
  *status = cli.Started() ? cli.WaitAtMost(120) : -1;
  return cli.Log();
}

// A port whose device is not there: its open failure (the system's text
// and what to do) is named by its port like every other line of standard
// error, beside two phones that connect.
TEST_F(CliStation, EveryLineOfStandardErrorNamesItsPort) {
  AddPhone();
  AddPhone();
  const std::string missing = (dir_ / "nothere").string();
  std::vector<std::string> args = Args({"start", "disconnect"});
  args.insert(args.begin(), {"--port", missing});
  int status = 0;
  const std::string errors = ErrorsOf(args, &status);
  EXPECT_EQ(status, EXIT_CONNECT_FAILED) << errors;
  std::vector<std::string> ports = {missing};
  for (const auto& phone : phones_) ports.push_back(phone->PortPath());
  for (const std::string& line : test::TextLines(errors)) {
    bool prefixed = false;
    for (const std::string& port : ports) prefixed |= line.rfind(port + ":", 0) == 0;
    EXPECT_TRUE(prefixed) << "'" << line << "' in\n" << errors;
  }
  EXPECT_NE(errors.find(missing + ": No such file or directory\n" + missing + ": " + missing +
                        " is not there"),
            std::string::npos)
      << errors;
}

// Standard output and standard error in one pipe (2>&1): every line is a
// whole line of one of them, never a log line's beginning followed by a
// message. The lines standard error holds alone are the messages to look
// for in the merged output.
struct MergedCase {
  const char* name;
  int failAtBlock;  // -1: no phone at all, the port's device is missing
  const char* operations;
};

void PrintTo(const MergedCase& c, std::ostream* os) {
  *os << c.name;
}

class CliMergedOutputs : public CliStation, public ::testing::WithParamInterface<MergedCase> {};

TEST_P(CliMergedOutputs, HoldWholeLinesOnly) {
  // Each run has a fresh phone: a fault strikes once.
  auto freshArgs = [this] {
    std::vector<std::string> args;
    if (GetParam().failAtBlock < 0) {
      args = {"--port", (dir_ / "nothere").string(), "--time-scale", "0.05"};
    } else {
      phones_.clear();
      AddPhone(GetParam().failAtBlock);
      args = Args({});
    }
    std::istringstream operations(GetParam().operations);
    for (std::string word; operations >> word;) {
      args.push_back(word == "rsrc1=IMAGE" ? "rsrc1=" + (dir_ / "r.rc1").string() : word);
    }
    return args;
  };
  int alone = 0;
  const std::string errors = ErrorsOf(freshArgs(), &alone);
  std::set<std::string> messages;
  for (const std::string& line : test::TextLines(errors)) {
    if (line.size() > 3) messages.insert(line);
  }
  ASSERT_FALSE(messages.empty()) << "nothing on standard error";

  CliProcess cli(freshArgs(), {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(120), alone) << cli.Log();
  std::set<std::string> found;
  for (const std::string& line : test::TextLines(cli.Log())) {
    for (const std::string& message : messages) {
      if (line.find(message) == std::string::npos) continue;
      EXPECT_EQ(line, message) << "in\n" << cli.Log();
      found.insert(message);
    }
  }
  EXPECT_EQ(found, messages) << cli.Log();
}

INSTANTIATE_TEST_SUITE_P(OnePipe, CliMergedOutputs,
                         ::testing::Values(MergedCase{"MissingDevice", -1, "start"},
                                           MergedCase{"FailedDownload", 2,
                                                      "start download rsrc1=IMAGE disconnect"}),
                         [](const ::testing::TestParamInfo<MergedCase>& param) {
                           return std::string(param.param.name);
                         });

// One port: the output stays as it always was, no names before the lines
// and no summary; --log copies it.
TEST_F(CliStation, OnePortKeepsItsPlainOutput) {
  sim::Simulator& phone = AddPhone();
  const std::string logPath = (dir_ / "one.log").string();
  CliProcess cli(Args(
      {"--log", logPath, "start", "download", "rsrc1=" + (dir_ / "r.rc1").string(), "disconnect"}));
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(120), EXIT_OK) << cli.Log();
  EXPECT_EQ(cli.Log().find(phone.PortPath() + ":"), std::string::npos) << cli.Log();
  EXPECT_EQ(cli.Log().find("bytes sent"), std::string::npos) << cli.Log();
  // Piped, the log is plain already: the file holds it, and the box.
  const std::string logged = ReadFile(logPath);
  EXPECT_EQ(logged.rfind(cli.Log().substr(0, cli.Log().find("      Download  Completed")), 0), 0u)
      << logged;
  EXPECT_NE(logged.find("NOTICE: Download Finished\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("then turn on the target phone.\n"), std::string::npos) << logged;
}

// Every port's session lock is taken before anything starts: one port held
// by another session stops the station before any phone is touched.
TEST_F(CliStation, APortInUseStopsEveryPhoneBeforeTheStart) {
  AddPhone();
  AddPhone();
  platform::DeviceSessionLock other;  // as another qnvdl-cli session holds it
  ASSERT_TRUE(other.Acquire(phones_[1]->PortPath(), nullptr));
  const std::string logPath = (dir_ / "busy.log").string();
  CliProcess cli(Args({"--log", logPath, "start", "disconnect"}),
                 {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(30), EXIT_OPERATION_FAILED) << cli.Log();
  EXPECT_NE(cli.Log().find("is in use by another qnvdl-cli session"), std::string::npos)
      << cli.Log();
  EXPECT_EQ(ReadFile(logPath), cli.Log());
  for (const auto& phone : phones_) EXPECT_FALSE(PortWasOpened(*phone)) << phone->PortPath();
}

// A port that a running program has claimed with its LCK..name file, as
// serial terminal programs do, is refused, naming the program. Once that
// program has ended its file is stale: the run goes ahead, and leaves no
// lock file of its own behind.
TEST_F(CliStation, APortAnotherProgramLockedIsRefusedUntilItEnds) {
  sim::Simulator& phone = AddPhone();
  const std::filesystem::path locks = dir_ / "locks";
  std::filesystem::create_directories(locks);
  const std::string lockFile =
      (locks / ("LCK.." + std::filesystem::path(phone.SlavePath()).filename().string())).string();
  const CliProcess::Options options{.withErrors = true,
                                    .setEnv = {"QNVDL_LOCK_DIR=" + locks.string()}};
  {
    const test::ForeignHolder terminal("/dev/null");
    ASSERT_GT(terminal.Pid(), 0);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(terminal.Pid()));
    std::ofstream(lockFile) << text;
    CliProcess refused(Args({"start", "disconnect"}), options);
    ASSERT_TRUE(refused.Started());
    EXPECT_EQ(refused.WaitAtMost(30), EXIT_OPERATION_FAILED) << refused.Log();
    EXPECT_NE(refused.Log().find("qnvdl-cli: " + phone.PortPath() + " is locked by " +
                                 test::ForeignHolder::kCommand + " (pid " +
                                 std::to_string(terminal.Pid()) + ") through " + lockFile +
                                 "; close that program"),
              std::string::npos)
        << refused.Log();
    EXPECT_FALSE(PortWasOpened(phone)) << refused.Log();
  }
  CliProcess after(Args({"start", "disconnect"}), options);
  ASSERT_TRUE(after.Started());
  EXPECT_EQ(after.WaitAtMost(120), EXIT_OK) << after.Log();
  for (const auto& entry : std::filesystem::directory_iterator(locks)) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

// A port that another program holds open without a lock (a terminal
// program) would let it read the phones' answers: the station stops before
// any phone is touched and names that program. --share-port says the
// operator knows, and the run goes ahead.
TEST_F(CliStation, APortAnotherProgramHoldsIsRefusedUnlessShared) {
  AddPhone();
  AddPhone();
  const test::ForeignHolder terminal(phones_[1]->SlavePath());
  ASSERT_GT(terminal.Pid(), 0);
  CliProcess refused(Args({"start", "disconnect"}), {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(refused.Started());
  EXPECT_EQ(refused.WaitAtMost(30), EXIT_OPERATION_FAILED) << refused.Log();
  EXPECT_NE(refused.Log().find(phones_[1]->PortPath() + " is open in pid " +
                               std::to_string(terminal.Pid()) + " (" +
                               test::ForeignHolder::kCommand + "); close that program"),
            std::string::npos)
      << refused.Log();
  EXPECT_NE(refused.Log().find("--share-port"), std::string::npos) << refused.Log();
  EXPECT_FALSE(PortWasOpened(*phones_[0])) << refused.Log();
  EXPECT_EQ(refused.Log().find("Connect"), std::string::npos) << refused.Log();

  CliProcess shared(Args({"--share-port", "start", "disconnect"}));
  ASSERT_TRUE(shared.Started());
  EXPECT_EQ(shared.WaitAtMost(120), EXIT_OK) << shared.Log();
}

struct RefusedCase {
  const char* name;
  // The arguments before the operations; PORTn stands for the n-th phone's
  // link, SLAVEn for its device, ALIAS0 for a second device node of the
  // first phone's device (made with mknod, so the case needs root), DIR for
  // the test's folder.
  std::vector<std::string> options;
  std::string operations;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class CliStationRefused : public CliStation, public ::testing::WithParamInterface<RefusedCase> {};

// Each is a usage error before anything starts: no phone sees its port opened.
TEST_P(CliStationRefused, BeforeAnyPhoneIsTouched) {
  AddPhone();
  AddPhone();
  const std::string alias = (dir_ / "alias0").string();
  for (const std::string& word : GetParam().options) {
    if (word.find("ALIAS0") == std::string::npos) continue;
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    struct stat slave;
    ASSERT_EQ(::stat(phones_[0]->SlavePath().c_str(), &slave), 0);
    if (::mknod(alias.c_str(), S_IFCHR | 0600, slave.st_rdev) != 0) {
      GTEST_SKIP() << "mknod refused here: " << std::strerror(errno);
    }
    break;
  }
  std::vector<std::string> args;
  auto expand = [&](std::string word) {
    for (size_t i = 0; i < phones_.size(); ++i) {
      for (const auto& [key, value] :
           {std::pair{"PORT" + std::to_string(i), phones_[i]->PortPath()},
            std::pair{"SLAVE" + std::to_string(i), phones_[i]->SlavePath()},
            std::pair{"ALIAS" + std::to_string(i), alias},
            std::pair{std::string("DIR"), dir_.string()}}) {
        const size_t at = word.find(key);
        if (at != std::string::npos) word.replace(at, key.size(), value);
      }
    }
    return word;
  };
  for (const std::string& word : GetParam().options) args.push_back(expand(word));
  for (const char* a : {"--time-scale", "0.05", "start"}) args.push_back(a);
  std::istringstream operations(GetParam().operations);
  for (std::string word; operations >> word;) args.push_back(expand(word));
  CliProcess cli(args, {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(30), EXIT_USAGE) << cli.Log();
  EXPECT_NE(cli.Log().find(GetParam().message), std::string::npos) << cli.Log();
  for (const auto& phone : phones_) EXPECT_FALSE(PortWasOpened(*phone)) << phone->PortPath();
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliStationRefused,
    ::testing::Values(RefusedCase{"OnePortTwice",
                                  {"--port", "PORT0", "--port", "PORT1", "--port", "PORT0"},
                                  "disconnect",
                                  "is given twice"},
                      RefusedCase{"LinkAndDeviceOfOnePhone",
                                  {"--port", "PORT0", "--port", "SLAVE0"},
                                  "disconnect",
                                  "are the same device"},
                      RefusedCase{"ASecondDeviceNodeOfOnePhone",
                                  {"--port", "SLAVE0", "--port", "ALIAS0"},
                                  "disconnect",
                                  "are the same device"},
                      RefusedCase{"TwoComNamesOfOnePhone",
                                  {"--port-map", "COM3=PORT1", "--port-map", "COM4=PORT1", "--port",
                                   "COM3", "--port", "COM4"},
                                  "disconnect",
                                  "are the same device"},
                      RefusedCase{"AQuestionWithoutAnAnswer",
                                  {"--port", "PORT0", "--port", "PORT1"},
                                  "erase nand",
                                  "with several ports give --yes or --no"},
                      RefusedCase{"AnUnwritableLog",
                                  {"--port", "PORT0", "--port", "PORT1", "--log",
                                   "DIR/no-such-folder/x.log"},
                                  "disconnect",
                                  "cannot write the log file"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace qnv::cli
