// The station's console, summary and exit status, without phones.
#include "cli/station_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/station.h"
#include "tests/support/text_lines.h"

namespace qnv::cli {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How a session can end, as the station sees it.
const JobResult kOk = JobResult::Success();
const JobResult kRefused = JobResult::Refusal();
const JobResult kCancelled = JobResult::Cancellation();
const JobResult kConnectFailed = JobResult::Failure(JobStep::Connect, RC_COM_PORT_ERROR);
const JobResult kStepFailed = JobResult::Failure(JobStep::Rsrc1Download, RC_NO_RESPONSE);

struct WorstCase {
  const char* name;
  std::vector<JobResult> results;
  JobResult worst;
  int status;  // the station's exit status
};

void PrintTo(const WorstCase& c, std::ostream* os) {
  *os << c.name;
}

class StationStatus : public ::testing::TestWithParam<WorstCase> {};

TEST_P(StationStatus, IsTheWorstOfThePorts) {
  std::vector<PortOutcome> outcomes;
  for (const JobResult& result : GetParam().results) outcomes.push_back({"COM3", result, 0, 0.0});
  const JobResult worst = WorstResult(outcomes);
  EXPECT_EQ(worst.outcome, GetParam().worst.outcome);
  EXPECT_EQ(worst.failedStep, GetParam().worst.failedStep);
  EXPECT_EQ(worst.code, GetParam().worst.code);
  EXPECT_EQ(ExitStatusOf(worst), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Order, StationStatus,
    ::testing::Values(
        WorstCase{"AllOk", {kOk, kOk, kOk}, kOk, EXIT_OK}, WorstCase{"NoPorts", {}, kOk, EXIT_OK},
        WorstCase{"RefusedOverOk", {kOk, kRefused}, kRefused, EXIT_CHECK_REFUSED},
        WorstCase{"CancelledOverRefused", {kRefused, kCancelled}, kCancelled, EXIT_CANCELLED},
        WorstCase{"ConnectOverCancelled",
                  {kCancelled, kConnectFailed, kOk},
                  kConnectFailed,
                  EXIT_CONNECT_FAILED},
        WorstCase{"FailedOverEverything",
                  {kConnectFailed, kStepFailed, kCancelled, kRefused},
                  kStepFailed,
                  EXIT_OPERATION_FAILED},
        WorstCase{
            "FailedLast", {kOk, kConnectFailed, kStepFailed}, kStepFailed, EXIT_OPERATION_FAILED},
        // A failure that names no step of the phone's (INFO's file) is a
        // failed operation, not a failed connect.
        WorstCase{"FailedWithoutStep",
                  {kConnectFailed, JobResult::Failure(JobStep::None, RC_FILE_OPEN_ERROR)},
                  JobResult::Failure(JobStep::None, RC_FILE_OPEN_ERROR),
                  EXIT_OPERATION_FAILED}),
    [](const ::testing::TestParamInfo<WorstCase>& param) { return std::string(param.param.name); });

// Every way a session ends has its exit status, its word in the summary and
// the step the summary names.
TEST(StationStatus, EachResultHasItsStatusWordAndStep) {
  const struct {
    JobResult result;
    int status;
    const char* word;
    const char* step;
  } cases[] = {
      {kOk, EXIT_OK, "ok", "-"},
      {kRefused, EXIT_CHECK_REFUSED, "refused", "-"},
      {kCancelled, EXIT_CANCELLED, "cancelled", "-"},
      {kConnectFailed, EXIT_CONNECT_FAILED, "connect failed", "Connect"},
      {kStepFailed, EXIT_OPERATION_FAILED, "failed", "Rsrc1 Download"},
      {JobResult::Failure(JobStep::HvzFormat, RC_OK), EXIT_OPERATION_FAILED, "failed",
       "HVZ Format"},
      {JobResult::Failure(JobStep::None, RC_FILE_OPEN_ERROR), EXIT_OPERATION_FAILED, "failed", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + std::string(" ") + c.step);
    EXPECT_EQ(ExitStatusOf(c.result), c.status);
    EXPECT_STREQ(ResultWord(c.result), c.word);
    const std::vector<std::string> lines =
        test::TextLines(FormatSummary({PortOutcome{"COM3", c.result, 0, 0.0}}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(lines[1].rfind("  ") + 2), c.step);
  }
}

TEST(StationSummary, OneAlignedRowPerPort) {
  const std::vector<PortOutcome> outcomes = {
      {"COM3", kOk, 200000, 2.61, 2.54},       {"/dev/pts/4", kStepFailed, 98304, 1.93, 140.31},
      {"COM12", kConnectFailed, 0, 12.0, 2.0}, {"COM4", kRefused, 0, 0.04},
      {"COM5", kCancelled, 32768, 1.0, 3.0},
  };
  const std::vector<std::string> lines = test::TextLines(FormatSummary(outcomes));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "port        result          bytes sent      time  predicted  failing step");
  EXPECT_EQ(lines[1], "COM3        ok                  200000     2.6 s      2.5 s  -");
  EXPECT_EQ(lines[2],
            "/dev/pts/4  failed               98304     1.9 s    140.3 s  Rsrc1 Download");
  EXPECT_EQ(lines[3], "COM12       connect failed           0    12.0 s      2.0 s  Connect");
  EXPECT_EQ(lines[4], "COM4        refused                  0     0.0 s          -  -");
  EXPECT_EQ(lines[5], "COM5        cancelled            32768     1.0 s      3.0 s  -");
}

class StationConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = std::filesystem::path(::testing::TempDir()) /
               (std::string("qnv_station_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::string error;
    ASSERT_EQ(log_.Open(logPath_.string(), &error), platform::OutputOpenResult::Opened) << error;
  }
  void TearDown() override { std::filesystem::remove(logPath_); }

  static ConsoleSettings Settings(bool colour, bool bar) {
    ConsoleSettings s;
    s.colour = colour;
    s.progressBar = bar;
    s.logOnTerminal = bar;
    s.confirm = ConfirmAnswer::Yes;
    s.columns = 80;
    return s;
  }

  std::filesystem::path logPath_;
  PlainLog log_;
};

// Three sessions write at once, each line in several pieces and colours:
// every line reaches the console whole, after its own port, in its order,
// and the log file holds the same lines without colour codes.
TEST_F(StationConsoleTest, LinesOfSeveralSessionsNeverMix) {
  const std::vector<std::string> ports = {"COM3", "/dev/pts/4", "COM12"};
  std::ostringstream out;
  std::ostringstream err;
  static constexpr int kLines = 300;
  {
    StationConsole console(out, err, Settings(true, false), ports, &log_);
    std::vector<std::thread> threads;
    for (size_t p = 0; p < ports.size(); ++p) {
      threads.emplace_back([&console, &ports, p] {
        OperatorView& view = console.View(p);
        for (int i = 0; i < kLines; ++i) {
          view.AppendLogColor("\n    line ", LOG_RED);
          view.AppendLog(std::to_string(i));
          view.AppendLogColor(" of " + ports[p], LOG_BLUE);
        }
        view.ShowMessage("Download Finished", "NOTICE");
      });
    }
    for (std::thread& t : threads) t.join();
    for (size_t p = 0; p < ports.size(); ++p) console.SessionEnded(p, "ok");
    console.Finish();
  }

  auto check = [&ports](const std::string& text, bool coloured) {
    std::vector<int> next(ports.size(), 0);
    std::vector<int> blank(ports.size(), 0);
    for (const std::string& line : test::TextLines(text)) {
      size_t p = 0;
      while (p < ports.size() && line.rfind(ports[p] + ":", 0) != 0) ++p;
      ASSERT_LT(p, ports.size()) << "a line without a port: " << line;
      const std::string rest = line.substr(ports[p].size() + 1);
      if (rest.empty()) {
        ++blank[p];
        continue;
      }
      std::string expected = " " + std::string(coloured ? "\x1b[31m" : "") + "    line " +
                             std::string(coloured ? "\x1b[0m" : "") + std::to_string(next[p]) +
                             (coloured ? "\x1b[34m" : "") + " of " + ports[p] +
                             (coloured ? "\x1b[0m" : "");
      ASSERT_EQ(rest, expected);
      ++next[p];
    }
    for (size_t p = 0; p < ports.size(); ++p) {
      EXPECT_EQ(next[p], kLines) << ports[p];
      EXPECT_EQ(blank[p], 1) << ports[p];  // the first line break of each
    }
  };
  check(out.str(), true);
  const std::string plain = ReadFile(logPath_);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // The file holds the log lines and the boxes, each after its port.
  std::string logLines;
  std::string boxes;
  for (const std::string& line : test::TextLines(plain)) {
    (line.find("NOTICE: ") != std::string::npos ? boxes : logLines) += line + "\n";
  }
  check(logLines, false);
  EXPECT_EQ(test::TextLines(boxes).size(), ports.size()) << boxes;
  for (const std::string& port : ports) {
    EXPECT_NE(err.str().find(port + ": NOTICE: Download Finished\n"), std::string::npos);
  }
}

// On a terminal each port has its progress line below the log; a log line
// takes the lines away, goes out, and they are drawn again.
TEST_F(StationConsoleTest, OneProgressLinePerPortRedrawnInPlace) {
  std::ostringstream terminal;  // the log and the progress lines share it
  StationConsole console(terminal, terminal, Settings(false, true), {"COM3", "/dev/pts/4"}, &log_);
  console.View(0).TransferStarted({"a.img", 4000});
  console.View(0).BlockDone({0x20000, 1000, 1, 4, false});
  console.View(0).SetProgressPosition(25);
  const std::string first = terminal.str();
  // Drawn after the block and again after the position: the second time
  // over the first.
  ASSERT_NE(first.find("\x1b[2A"), std::string::npos) << first;
  const std::vector<std::string> drawn = test::TextLines(first.substr(first.rfind("\x1b[2A") + 4));
  ASSERT_EQ(drawn.size(), 2u) << first;
  EXPECT_EQ(drawn[0].rfind("\rCOM3         25% [", 0), 0u) << drawn[0];
  EXPECT_NE(drawn[0].find("a.img"), std::string::npos) << drawn[0];
  EXPECT_EQ(drawn[1], "\r/dev/pts/4  ...\x1b[K");
  for (const std::string& line : drawn) EXPECT_LT(line.size(), 80u + 4) << line;

  // A piece moves the port's line by the bytes the transfer sends.
  terminal.str("");
  console.View(0).PieceSent({0x20000, 2000, 4000});
  EXPECT_NE(terminal.str().find("\rCOM3         50% ["), std::string::npos) << terminal.str();
  EXPECT_NE(terminal.str().find("]  2.0 KiB / 3.9 KiB"), std::string::npos) << terminal.str();

  terminal.str("");
  console.View(1).AppendLog("\n    hello\n");
  const std::string second = terminal.str();
  EXPECT_EQ(second.rfind("\x1b[2A\r\x1b[J/dev/pts/4:\n/dev/pts/4:     hello\n\rCOM3", 0), 0u)
      << second;
  EXPECT_EQ(test::TextLines(second).size(), 4u) << second;

  // A read-back block moves the line but sends nothing.
  console.View(0).BlockDone({0x40000, 1000, 2, 4, true});
  EXPECT_EQ(console.BytesSent(0), 1000u);
  EXPECT_EQ(console.BytesSent(1), 0u);

  // The end of the transfer takes the lines away; the file never saw them.
  terminal.str("");
  console.View(0).EnterIdleState();
  EXPECT_EQ(terminal.str(), "\x1b[2A\r\x1b[J");
  console.Finish();
  EXPECT_EQ(ReadFile(logPath_), "/dev/pts/4:\n/dev/pts/4:     hello\n");
}

// A port that did not open: the system's text and the hint, each line after
// the port's name, on standard error and in the log file; the link writes
// nothing itself.
TEST_F(StationConsoleTest, PortOpenFailureNamesThePortOnEveryLine) {
  std::ostringstream out;
  std::ostringstream err;
  {
    StationConsole console(out, err, Settings(false, false), {"COM3", "/dev/x"}, &log_);
    console.View(1).AppendLog("\n     Try to open /dev/x\t>");
    EXPECT_TRUE(console.View(1).ReportPortOpenFailure(
        "No such file or directory\n/dev/x is not there: check the cable"));
    console.Finish();
  }
  const std::string lines =
      "/dev/x: No such file or directory\n/dev/x: /dev/x is not there: check the cable\n";
  EXPECT_EQ(err.str(), lines);
  EXPECT_EQ(out.str(), "/dev/x:\n/dev/x:      Try to open /dev/x\t>\n");
  EXPECT_EQ(ReadFile(logPath_), "/dev/x:\n" + lines + "/dev/x:      Try to open /dev/x\t>\n");
}

TEST_F(StationConsoleTest, QuestionsTakeTheGivenAnswerAndNameThePort) {
  for (const ConfirmAnswer answer : {ConfirmAnswer::Yes, ConfirmAnswer::No}) {
    std::ostringstream out;
    std::ostringstream err;
    ConsoleSettings settings = Settings(false, false);
    settings.confirm = answer;
    StationConsole console(out, err, settings, {"COM3", "COM4"});
    const bool yes = console.View(1).Confirm("Erase every NAND block?\nSure?", "Warning");
    EXPECT_EQ(yes, answer == ConfirmAnswer::Yes);
    EXPECT_EQ(err.str(), answer == ConfirmAnswer::Yes
                             ? "COM4: Warning: Erase every NAND block?\nCOM4:     Sure? [y/N] yes "
                               "(--yes)\n"
                             : "COM4: Warning: Erase every NAND block?\nCOM4:     Sure? [y/N] no "
                               "(--no)\n");
  }
}

}  // namespace
}  // namespace qnv::cli
