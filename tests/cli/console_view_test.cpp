#include "cli/console_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qnv::cli {
namespace {

TEST(ConsoleColour, AutoFollowsTerminalNoColorAndTerm) {
  struct Case {
    ColourMode mode;
    bool terminal;
    const char* noColor;
    const char* term;
    bool colour;
  };
  const Case cases[] = {
      {ColourMode::Auto, true, nullptr, "xterm-256color", true},
      {ColourMode::Auto, false, nullptr, "xterm", false},  // piped
      {ColourMode::Auto, true, "1", "xterm", false},       // NO_COLOR set
      {ColourMode::Auto, true, "", "xterm", true},         // NO_COLOR empty counts as unset
      {ColourMode::Auto, true, nullptr, "dumb", false},
      {ColourMode::Auto, true, nullptr, nullptr, true},
      {ColourMode::Always, false, "1", "dumb", true},
      {ColourMode::Never, true, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourWanted(c.mode, c.terminal, c.noColor, c.term), c.colour)
        << static_cast<int>(c.mode) << " terminal=" << c.terminal
        << " NO_COLOR=" << (c.noColor ? c.noColor : "-");
  }
}

TEST(ConsoleText, LineBreaksOfTheLogAndColours) {
  EXPECT_EQ(RenderLogText("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
  EXPECT_EQ(RenderLogText("\r      USB Download mode -> "), "\n      USB Download mode -> ");
  // Control characters from files show escaped; tabs and UTF-8 text stay.
  EXPECT_EQ(RenderLogText("\x1b]0;owned\x07\x1b[2J\ttab\x7f\x01"),
            "\\x1b]0;owned\\x07\\x1b[2J\ttab\\x7f\\x01");
  EXPECT_EQ(RenderLogText("caf\xc3\xa9 \xc2\x9b"
                          "2J"),
            "caf\xc3\xa9 \\u009b2J");

  struct Case {
    int colour;
    bool on;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {3, true, "OK\n", "\x1b[34mOK\x1b[0m\n"},
      {1, true, ">", "\x1b[34m>\x1b[0m"},
      {4, true, "\n  * NOR : Imgset Download", "\n\x1b[31m  * NOR : Imgset Download\x1b[0m"},
      {2, true, "a\n\nb", "\x1b[31ma\x1b[0m\n\n\x1b[31mb\x1b[0m"},
      {0, true, "black", "black"},  // the terminal's own colour, never black on black
      {-1, true, "plain", "plain"},
      {4, false, "FAIL\n", "FAIL\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourLogText(c.text, c.colour, c.on), c.expected) << c.colour << " " << c.text;
  }
}

TEST(ConsoleText, MessageBoxLines) {
  EXPECT_EQ(FormatMessageLine("Failure", "Timeout : No Response at the target phone"),
            "Failure: Timeout : No Response at the target phone\n");
  EXPECT_EQ(FormatMessageLine("  NOTICE  ", "Download Finished"), "NOTICE: Download Finished\n");
  EXPECT_EQ(FormatMessageLine("", "Error flashing image set : Error\n"),
            "QNV-QM48 Downloader: Error flashing image set : Error\n");
  EXPECT_EQ(
      FormatMessageLine("", "Start Address check OK!!\r\nCheck start block Address : 0x1800000"),
      "QNV-QM48 Downloader: Start Address check OK!!\n    Check start block Address : 0x1800000\n");
}

TEST(ConsoleText, ProgressLine) {
  ProgressSnapshot s;
  s.percent = 50;
  s.bytesDone = 1024 * 1024;
  s.bytesTotal = 2 * 1024 * 1024;
  s.elapsedSeconds = 8.0;
  s.name = "imgset.img";
  const std::string line = FormatProgressLine(s, 100);
  EXPECT_EQ(line.rfind(" 50% [", 0), 0u) << line;
  EXPECT_NE(line.find("1.0 MiB / 2.0 MiB"), std::string::npos) << line;
  EXPECT_NE(line.find("128.0 KiB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("0:08 left"), std::string::npos) << line;
  EXPECT_NE(line.find("imgset.img"), std::string::npos) << line;
  EXPECT_LE(line.size(), 99u);

  // Narrow terminals cut the line; an unknown size leaves bytes and rate out.
  EXPECT_LE(FormatProgressLine(s, 30).size(), 29u);
  ProgressSnapshot percentOnly;
  percentOnly.percent = 250;  // a dump may pass 100
  const std::string full = FormatProgressLine(percentOnly, 80);
  EXPECT_EQ(full.rfind("100% [", 0), 0u) << full;
  EXPECT_EQ(full.find("B"), std::string::npos) << full;
  EXPECT_EQ(full.find("left"), std::string::npos) << full;
}

struct ConsoleFixture : ::testing::Test {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;

  ConsoleSettings Settings(bool colour, bool bar, bool logOnTerminal) {
    ConsoleSettings s;
    s.colour = colour;
    s.progressBar = bar;
    s.logOnTerminal = logOnTerminal;
    s.columns = 80;
    return s;
  }
};

TEST_F(ConsoleFixture, BuildInformationCannotSteerTheTerminal) {
  ConsoleView view(out, err, in, Settings(true, false, true));
  // A crafted image set: retitle, clear the screen, a fake success line.
  view.ShowMessage("\x1b]0;x\x07\x1b[2J\x1b[HNOTICE: All Download Finished", "Build Information");
  view.AppendLog("name\x1b[1A\n");
  EXPECT_EQ(err.str(),
            "Build Information: \\x1b]0;x\\x07\\x1b[2J\\x1b[HNOTICE: All Download Finished\n");
  EXPECT_EQ(out.str(), "name\\x1b[1A\n");
}

TEST_F(ConsoleFixture, PipedLogIsTheWindowsLogTextAndBoxesGoToStderr) {
  ConsoleView view(out, err, in, Settings(false, false, false));
  view.EnterBusyState();
  view.AppendLogColor("\n  * Connecting to target phone", LOG_RED);
  view.AppendLogColor("\n     Try to open COM1\t>", LOG_BLUE);
  view.AppendLog("Success!!\n");
  view.AppendLogColor(" 3 / 8 \r", LOG_UNIT_COUNTER);  // the hidden counter box, not the log
  view.SetProgressPosition(37);
  view.SetStatusBox("  Connect", StatusBoxStyle::NandRed);
  view.ShowMessage("Timeout : No Response at the target phone", "Failure");
  view.ShowAppMessage("Check the file location");
  view.EnterIdleState();

  EXPECT_EQ(out.str(), "\n  * Connecting to target phone\n     Try to open COM1\t>Success!!\n");
  EXPECT_EQ(err.str(),
            "Failure: Timeout : No Response at the target phone\n"
            "QNV-QM48 Downloader: Check the file location\n");
  const auto messages = view.TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].caption, "Failure");
  EXPECT_EQ(messages[1].caption, "");
  EXPECT_TRUE(view.TakeMessages().empty());
}

TEST_F(ConsoleFixture, ColouredLogOnATerminal) {
  ConsoleView view(out, err, in, Settings(true, false, true));
  view.AppendLog("      Listen for the BOOT signal\t\t\t> > > ");
  view.AppendLogColor("OK\n", LOG_BLUE);
  view.AppendLogColor("  Failed", LOG_RED);
  EXPECT_EQ(
      out.str(),
      "      Listen for the BOOT signal\t\t\t> > > \x1b[34mOK\x1b[0m\n\x1b[31m  Failed\x1b[0m");
  view.Finish();  // the terminal's next prompt starts on a line of its own
  EXPECT_EQ(out.str().back(), '\n');
}

TEST_F(ConsoleFixture, DisconnectedStateWritesTheCommandLinesInstructions) {
  ConsoleView view(out, err, in, Settings(false, false, false));
  view.EnterDisconnectedState();
  // The next run's steps in the command line's words, never the window's
  // buttons.
  EXPECT_EQ(out.str(),
            "\n * Download mode has ended"
            "\n    Next run: turn off the target phone, run qnvdl-cli with start,"
            "\n    then turn on the target phone.\n");
}

TEST_F(ConsoleFixture, BarStaysOffThePipedLog) {
  // Log piped, stderr a terminal: the bar is drawn on stderr only.
  ConsoleView view(out, err, in, Settings(false, true, false));
  view.TransferStarted({"rsrc1.rc1", 262144});
  view.SetProgressPosition(50);
  view.AppendLog("    0 x 50000\t Download   65536 bytes\t. . . .  ");
  view.BlockDone({0x50000, 65536, 2, 4, false});
  view.AppendLog(" checksum : ");
  view.AppendLogColor("0x3F\n", LOG_RED);
  // Once blocks are done they tell the bytes really sent.
  view.SetProgressPosition(75);
  const std::string e = err.str();
  const size_t last = e.rfind(" 75% [");
  ASSERT_NE(last, std::string::npos) << e;
  EXPECT_NE(e.find("]  64.0 KiB / 256.0 KiB", last), std::string::npos) << e;
  view.EnterIdleState();
  EXPECT_EQ(out.str(), "    0 x 50000\t Download   65536 bytes\t. . . .   checksum : 0x3F\n");
  EXPECT_NE(err.str().find(" 50% ["), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("128.0 KiB / 256.0 KiB"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("rsrc1.rc1"), std::string::npos);
  // The idle state clears the bar's line.
  EXPECT_EQ(err.str().substr(err.str().size() - 4), "\r\x1b[K");
}

// The bars drawn on the error stream, in order ("\r" line "\x1b[K" each).
std::vector<std::string> DrawnBars(const std::string& err) {
  std::vector<std::string> bars;
  for (size_t at = err.find('\r'); at != std::string::npos; at = err.find('\r', at + 1)) {
    const size_t end = err.find("\x1b[K", at);
    if (end != std::string::npos && end > at + 1) bars.push_back(err.substr(at + 1, end - at - 1));
  }
  return bars;
}

// A section image sends its sections' data, not the file with its headers:
// the bar counts the pieces against that total and ends at exactly total /
// total, whatever the blocks and the job's units say meanwhile.
TEST_F(ConsoleFixture, BarFollowsThePiecesToTheExactTotal) {
  ConsoleView view(out, err, in, Settings(false, true, false));
  // Two sections of 600 and 400 bytes: 1016 bytes in the file.
  view.TransferStarted({"calset.img", 1016, 0, 1000});
  view.SetProgressPosition(0);
  view.PieceSent({0x1F40000, 512, 1000});
  std::vector<std::string> bars = DrawnBars(err.str());
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back().rfind(" 51% [", 0), 0u) << bars.back();
  EXPECT_NE(bars.back().find("]  512 B / 1000 B"), std::string::npos) << bars.back();

  view.PieceSent({0x1F40000, 600, 1000});
  view.BlockDone({0x1F40000, 600, 1, 2, false});
  view.SetProgressPosition(50);  // the job's units lag behind the pieces
  view.PieceSent({0x1F60000, 1000, 1000});
  view.BlockDone({0x1F60000, 400, 2, 4, false});
  view.SetProgressPosition(50);
  bars = DrawnBars(err.str());
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back().rfind("100% [##########", 0), 0u) << bars.back();
  EXPECT_NE(bars.back().find("]  1000 B / 1000 B"), std::string::npos) << bars.back();
  for (const std::string& bar : bars) EXPECT_EQ(bar.find("1016 B"), std::string::npos) << bar;
  view.EnterIdleState();
  EXPECT_EQ(err.str().substr(err.str().size() - 4), "\r\x1b[K");
}

TEST_F(ConsoleFixture, SharedTerminalGetsWholeLinesWhileTheBarShows) {
  ConsoleView view(out, err, in, Settings(false, true, true));
  view.AppendLog("----\n");
  view.TransferStarted({"imgset.img", 131072});
  view.SetProgressPosition(50);
  view.AppendLog("    0 x 20000\t Download   65536 bytes\t. . . .  ");
  // The open line is held back so it cannot run into the bar.
  EXPECT_EQ(out.str(), "----\n");
  view.AppendLog(" checksum : ");
  view.AppendLogColor("0x12\n", LOG_RED);
  EXPECT_EQ(out.str(), "----\n    0 x 20000\t Download   65536 bytes\t. . . .   checksum : 0x12\n");
  view.AppendLog("\n      Download");
  view.ShowAppMessage("Error flashing image set : Error\n");  // ends the held text first
  EXPECT_EQ(
      out.str(),
      "----\n    0 x 20000\t Download   65536 bytes\t. . . .   checksum : 0x12\n\n      Download");
  const std::string e = err.str();
  EXPECT_NE(e.find("\nQNV-QM48 Downloader: Error flashing image set : Error\n"), std::string::npos)
      << e;
}

// A port that did not open, the moment the link tells it: its lines go out
// as a box's, returned as shown so the link writes nothing itself; on the
// log's terminal they start on a line of their own.
TEST_F(ConsoleFixture, PortOpenFailureGoesOutAsABox) {
  const std::string failure =
      "No such file or directory\n/dev/x is not there: check the cable and the port map";
  for (const bool terminal : {false, true}) {
    out.str("");
    err.str("");
    ConsoleView view(out, err, in, Settings(false, false, terminal));
    view.AppendLogColor("\n     Try to open /dev/x\t>", LOG_BLUE);
    EXPECT_TRUE(view.ReportPortOpenFailure(failure));
    view.AppendLogColor(" Fail\n", LOG_RED);
    EXPECT_EQ(err.str(), (terminal ? "\n" : "") + failure + "\n") << terminal;
    EXPECT_EQ(out.str(), "\n     Try to open /dev/x\t> Fail\n");
  }
}

// --log with one port: the same text as the terminal's, without colour codes
// or bar, with the boxes and answers, a partial line ended at the finish.
TEST_F(ConsoleFixture, PlainLogHoldsTheLogBoxesAndAnswersWithoutTerminalCodes) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "qnv_plain.log";
  PlainLog log;
  std::string error;
  ASSERT_EQ(log.Open(path.string(), &error), platform::OutputOpenResult::Opened) << error;
  ConsoleSettings settings = Settings(true, true, true);
  settings.confirm = ConfirmAnswer::Yes;
  {
    ConsoleView view(out, err, in, settings, &log);
    view.AppendLogColor("\n  * NAND : Rsrc1 Download", LOG_RED);
    view.TransferStarted({"rsrc1.rc1", 65536});
    view.SetProgressPosition(50);
    view.AppendLog("\n    0 x 50000\t Download   65536 bytes\r\n");
    view.AppendLog("      Download  ");
    view.ShowMessage("Download Finished", "NOTICE");
    EXPECT_TRUE(view.Confirm("Erase all NAND blocks?", "NAND Erase"));
    view.AppendLogColor("Completed", LOG_BLUE);
    view.Finish();
  }
  std::ifstream file(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text,
            "\n  * NAND : Rsrc1 Download\n    0 x 50000\t Download   65536 bytes\n"
            "      Download  \nNOTICE: Download Finished\n"
            "NAND Erase: Erase all NAND blocks? [y/N] yes (--yes)\nCompleted\n");
  // The terminal had them coloured and with the bar.
  EXPECT_NE(out.str().find("\x1b[31m"), std::string::npos);
  EXPECT_NE(err.str().find(" 50% ["), std::string::npos);
  std::filesystem::remove(path);
}

TEST(PlainLogFile, AnUnwritablePathIsRefused) {
  PlainLog log;
  std::string error;
  EXPECT_EQ(log.Open(::testing::TempDir() + "/qnv-no-such-folder/run.log", &error),
            platform::OutputOpenResult::Failed);
  EXPECT_NE(error.find("cannot write the log file"), std::string::npos) << error;
  EXPECT_EQ(log.Open(::testing::TempDir(), &error),
            platform::OutputOpenResult::Failed);  // a folder
}

TEST_F(ConsoleFixture, ConfirmationsFollowTheAnswerOption) {
  struct Case {
    ConfirmAnswer answer;
    bool canAsk;
    const char* input;
    bool expected;
    const char* shown;
  };
  const Case cases[] = {
      {ConfirmAnswer::Yes, false, "", true, "yes (--yes)"},
      {ConfirmAnswer::No, true, "y\n", false, "no (--no)"},
      {ConfirmAnswer::Ask, false, "y\n", false, "nobody to ask"},
      {ConfirmAnswer::Ask, true, "yes\n", true, "[y/N]"},
      {ConfirmAnswer::Ask, true, "\n", false, "[y/N]"},
      {ConfirmAnswer::Ask, true, "", false, "[y/N]"},  // end of input
  };
  for (const Case& c : cases) {
    std::ostringstream o;
    std::ostringstream e;
    std::istringstream i(c.input);
    ConsoleSettings s;
    s.confirm = c.answer;
    s.canAsk = c.canAsk;
    ConsoleView view(o, e, i, s);
    EXPECT_EQ(view.Confirm("Erase all NAND blocks?", "NAND Erase"), c.expected) << c.shown;
    EXPECT_EQ(e.str().rfind("NAND Erase: Erase all NAND blocks? [y/N] ", 0), 0u) << e.str();
    EXPECT_NE(e.str().find(c.shown), std::string::npos) << e.str();
    const auto messages = view.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].question);
    EXPECT_EQ(messages[0].answer, c.expected);
  }
}

}  // namespace
}  // namespace qnv::cli
