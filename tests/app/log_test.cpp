#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "window_fixture.h"

namespace qnv::app::test {
namespace {

// Text colour of the character at `position` of the log, or none when the
// automatic colour applies.
std::optional<QColor> ColourAt(LogView* log, int position) {
  log->Flush();
  QTextCursor cursor(log->document());
  cursor.setPosition(position);
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  const QTextCharFormat format = cursor.charFormat();
  if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::nullopt;
  return format.foreground().color();
}

// Where the next text goes into the document, once the collected texts are in.
int EndPosition(LogView* log) {
  log->Flush();
  return log->document()->characterCount() - 1;
}

// A character of the log and its colour (none: the automatic colour).
struct ColouredChar {
  QChar c;
  std::optional<QColor> colour;
  bool operator==(const ColouredChar&) const = default;
};

// The characters of the log from `from` on, line breaks left out.
std::vector<ColouredChar> ColouredCharsFrom(LogView* log, int from) {
  log->Flush();
  std::vector<ColouredChar> chars;
  for (QTextBlock block = log->document()->findBlock(from); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      std::optional<QColor> colour;
      if (format.hasProperty(QTextFormat::ForegroundBrush)) colour = format.foreground().color();
      const QString text = fragment.text();
      for (int i = 0; i < text.size(); ++i) {
        if (fragment.position() + i >= from) chars.push_back({text[i], colour});
      }
    }
  }
  return chars;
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
      // Controls from files show as symbols: ESC, BEL, DEL, a C1 control.
      {{"a\x1b]0;t\x07\x1b[2J\x7f\xc2\x9b\tb"}, {"a\u241b]0;t\u2407\u241b[2J\u2421\ufffd\tb"}},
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
  const int headingAt = EndPosition(log);
  Dlg().AppendLogColor("\n * How to use Download Mode", 4);
  const int defaultAt = EndPosition(log);
  Dlg().AppendLog(" after the heading");
  const int blueAt = EndPosition(log);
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
    const int at = EndPosition(log);
    Dlg().AppendLogColor("x", c.index);
    EXPECT_EQ(ColourAt(log, at).value_or(QColor()), c.colour) << c.index;
  }
}

// The worker's appends reach the log in their order and colours, whatever
// the window thread's flushes cut them into: the log reads as the whole
// stream of texts would, "\r\n" and "\r" split across appends included.
TEST_F(WindowTest, WorkerAppendsKeepTheirOrderAndColoursAcrossFlushes) {
  Open();
  Dlg().show();
  LogView* log = Dlg().Log();
  const QString before = LogText();
  const int start = EndPosition(log);

  struct Append {
    std::string text;
    int colour;  // -1: AppendLog, the automatic colour
  };
  std::vector<Append> script;
  char line[96];
  for (int i = 0; i < 400; ++i) {
    std::snprintf(line, sizeof line, "    0 x %X\t Download   %d bytes\t. . . .  ",
                  0x20000 + i * 0x800, 2048);
    script.push_back({line, -1});
    script.push_back({" checksum : ", -1});
    script.push_back({"0x1F\n", 4});
    if (i % 37 == 5) {
      script.push_back({" Fail -> Resend data\r", 4});  // its "\n" comes next
      script.push_back({"\n  OK", 3});
      script.push_back({" ", 0});
      script.push_back({"", 4});
      script.push_back({"done\r\r", -1});
    }
  }

  std::atomic<bool> done{false};
  std::thread worker([&] {
    int n = 0;
    for (const Append& a : script) {
      if (a.colour < 0) {
        Dlg().AppendLog(a.text);
      } else {
        Dlg().AppendLogColor(a.text, a.colour);
      }
      // Pauses at every fifth text let the window thread write what has
      // come so far, at places that cut lines and line breaks apart.
      if (++n % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    done = true;
  });
  while (!done) QApplication::processEvents();
  worker.join();

  QString stream;
  std::vector<ColouredChar> expected;
  for (const Append& a : script) {
    const QString text = QString::fromStdString(a.text);
    stream += text;
    std::optional<QColor> colour;
    if (a.colour == 0) colour = QColor(0, 0, 0);
    if (a.colour == 3) colour = QColor(0, 0, 255);
    if (a.colour == 4) colour = QColor(255, 0, 0);
    for (QChar c : text) {
      if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) expected.push_back({c, colour});
    }
  }
  stream.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  stream.replace(QLatin1Char('\r'), QLatin1Char('\n'));

  EXPECT_EQ(LogText().toStdString(), (before + stream).toStdString());
  std::vector<ColouredChar> actual;
  for (const ColouredChar& c : ColouredCharsFrom(log, start)) {
    if (c.c != QChar::ParagraphSeparator) actual.push_back(c);
  }
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i])
        << "character " << i << " '" << expected[i].c.toLatin1() << "'";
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
