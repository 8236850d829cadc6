#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <cstdio>

#include "window_fixture.h"

namespace qnv::app::test {
namespace {

// Text colour of the character at `position` of the log, or none when the
// automatic colour applies.
std::optional<QColor> ColourAt(LogView* log, int position) {
  QTextCursor cursor(log->document());
  cursor.setPosition(position);
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  const QTextCharFormat format = cursor.charFormat();
  if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::nullopt;
  return format.foreground().color();
}

TEST(LogViewTest, LineBreaksAndContinuedLines) {
  struct Case {
    std::vector<const char*> appends;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {{"    0 x 20000\t Download   4096 bytes\t. . . .  ", " checksum : ", "0x1F\n"},
       {"    0 x 20000\t Download   4096 bytes\t. . . .   checksum : 0x1F", ""}},
      {{"a\r\nb\rc\nd"}, {"a", "b", "c", "d"}},
      {{"a\r", "\nb"}, {"a", "b"}},      // a CR LF split over two appends
      {{"a\r", "", "\nb"}, {"a", "b"}},  // an empty append does not split it
      {{"a\n", "\nb"}, {"a", "", "b"}},
      {{"a\r", "\r", "b"}, {"a", "", "b"}},
      {{"\n\n"}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    LogView log;
    for (const char* text : c.appends) log.Append(text);
    std::vector<std::string> lines;
    for (const QString& line : log.Text().split(QLatin1Char('\n')))
      lines.push_back(line.toStdString());
    EXPECT_EQ(log.LineCount(), static_cast<int>(lines.size()));
    EXPECT_EQ(lines, std::vector<std::string>(c.lines.begin(), c.lines.end())) << c.appends.front();
  }
}

TEST_F(WindowTest, ColoursOfAppendLogColorAndTheAutomaticColour) {
  Open();
  LogView* log = Dlg().Log();
  const int headingAt = log->document()->characterCount() - 1;
  Dlg().AppendLogColor("\n * How to use Download Mode", 4);
  const int defaultAt = log->document()->characterCount() - 1;
  Dlg().AppendLog(" after the heading");
  const int blueAt = log->document()->characterCount() - 1;
  Dlg().AppendLogColor("OK", 3);

  ASSERT_TRUE(ColourAt(log, headingAt + 2).has_value());
  EXPECT_EQ(*ColourAt(log, headingAt + 2), QColor(255, 0, 0));
  EXPECT_FALSE(ColourAt(log, defaultAt + 1).has_value()) << "default append must not stay red";
  EXPECT_EQ(ColourAt(log, blueAt + 1).value_or(QColor()), QColor(0, 0, 255));
  EXPECT_EQ(LastLogLine(), " * How to use Download Mode after the headingOK");

  const struct {
    int index;
    QColor colour;
  } colours[] = {{0, QColor(0, 0, 0)}, {1, QColor(0, 0, 255)}, {2, QColor(255, 0, 0)}};
  for (const auto& c : colours) {
    const int at = log->document()->characterCount() - 1;
    Dlg().AppendLogColor("x", c.index);
    EXPECT_EQ(ColourAt(log, at).value_or(QColor()), c.colour) << c.index;
  }
}

TEST_F(WindowTest, ColourFiveWritesOnlyTheUnitCounterBox) {
  Open();
  const QString log = LogText();
  Dlg().AppendLogColor(" 3 / 8 ", 5);
  EXPECT_EQ(Text(ctl::UNIT_COUNTER), " 3 / 8 \r");
  Dlg().AppendLogColor(" ", 5);
  EXPECT_EQ(Text(ctl::UNIT_COUNTER), " \r");
  EXPECT_EQ(LogText(), log);
}

TEST_F(WindowTest, StartUpEndsTheLogWithTheInstructions) {
  Open();
  const QStringList lines = LogText().split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 6);
  const QStringList tail = lines.mid(lines.size() - 6);
  EXPECT_EQ(tail[0], " * How to use Download Mode");
  EXPECT_EQ(tail[1], "    1. Turn off the target phone!!!");
  EXPECT_EQ(tail[2], "    2. Select COM Port(USB or UART) , Baud Rate.");
  EXPECT_EQ(tail[3], "    3. Push the Start Button.");
  EXPECT_EQ(tail[4], "    4. Turn on the target phone!!!");
  EXPECT_EQ(tail[5], "");
}

TEST_F(WindowTest, AHundredThousandProgressLinesAndTheViewFollowsTheEnd) {
  Open();
  Dlg().show();
  const int before = LogLines();
  char line[96];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(line, sizeof line, "    0 x %X\t Download   %d bytes\t. . . .  ",
                  0x20000 + i * 0x800, 2048);
    Dlg().AppendLog(line);
    Dlg().AppendLogColor(" checksum : 0x1F\n", 4);
    if (i % 1000 == 0) QApplication::processEvents();  // the window repaints as it goes
  }
  QApplication::processEvents();
  EXPECT_EQ(LogLines(), before + 100000);
  EXPECT_EQ(LastLogLine(), "");
  const QTextBlock last = Dlg().Log()->document()->lastBlock();
  std::snprintf(line, sizeof line, "    0 x %X\t Download   %d bytes\t. . . .  ",
                0x20000 + 99999 * 0x800, 2048);
  EXPECT_EQ(last.text().toStdString(), std::string(line) + " checksum : 0x1F");
  QScrollBar* bar = Dlg().Log()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GT(bar->maximum(), 0);
}

}  // namespace
}  // namespace qnv::app::test
