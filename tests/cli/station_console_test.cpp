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

struct WorstCase {
  const char* name;
  std::vector<int> statuses;
  int worst;
};

class StationStatus : public ::testing::TestWithParam<WorstCase> {};

TEST_P(StationStatus, IsTheWorstOfThePorts) {
  std::vector<PortOutcome> outcomes;
  for (int status : GetParam().statuses) outcomes.push_back({"COM3", status, 0, 0.0, ""});
  EXPECT_EQ(WorstStatus(outcomes), GetParam().worst);
}

INSTANTIATE_TEST_SUITE_P(
    Order, StationStatus,
    ::testing::Values(
        WorstCase{"AllOk", {EXIT_OK, EXIT_OK, EXIT_OK}, EXIT_OK},
        WorstCase{"RefusedOverOk", {EXIT_OK, EXIT_CHECK_REFUSED}, EXIT_CHECK_REFUSED},
        WorstCase{"CancelledOverRefused", {EXIT_CHECK_REFUSED, EXIT_CANCELLED}, EXIT_CANCELLED},
        WorstCase{"ConnectOverCancelled",
                  {EXIT_CANCELLED, EXIT_CONNECT_FAILED, EXIT_OK},
                  EXIT_CONNECT_FAILED},
        WorstCase{"FailedOverEverything",
                  {EXIT_CONNECT_FAILED, EXIT_OPERATION_FAILED, EXIT_CANCELLED, EXIT_CHECK_REFUSED},
                  EXIT_OPERATION_FAILED},
        WorstCase{"FailedLast",
                  {EXIT_OK, EXIT_CONNECT_FAILED, EXIT_OPERATION_FAILED},
                  EXIT_OPERATION_FAILED}),
    [](const ::testing::TestParamInfo<WorstCase>& param) { return std::string(param.param.name); });

TEST(StationSummary, OneAlignedRowPerPort) {
  const std::vector<PortOutcome> outcomes = {
      {"COM3", EXIT_OK, 200000, 2.61, ""},
      {"/dev/pts/4", EXIT_OPERATION_FAILED, 98304, 1.93, "Rsrc1 Download"},
      {"COM12", EXIT_CONNECT_FAILED, 0, 12.0, "Connect"},
      {"COM4", EXIT_CHECK_REFUSED, 0, 0.04, ""},
      {"COM5", EXIT_CANCELLED, 32768, 1.0, ""},
  };
  const std::vector<std::string> lines = test::TextLines(FormatSummary(outcomes));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "port        result          bytes sent      time  failing step");
  EXPECT_EQ(lines[1], "COM3        ok                  200000     2.6 s  -");
  EXPECT_EQ(lines[2], "/dev/pts/4  failed               98304     1.9 s  Rsrc1 Download");
  EXPECT_EQ(lines[3], "COM12       connect failed           0    12.0 s  Connect");
  EXPECT_EQ(lines[4], "COM4        refused                  0     0.0 s  -");
  EXPECT_EQ(lines[5], "COM5        cancelled            32768     1.0 s  -");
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
