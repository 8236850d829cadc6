// The log's context menu: Save Log As and Clear.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "session/plain_log_text.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Notes and closes every message box the window shows.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(3);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_ << box->windowTitle() + "|" + box->text();
        box->accept();
      }
    });
    timer_.start();
  }
  QStringList boxes_;

 private:
  QTimer timer_;
};

// A log with the file choice of Save Log As replaced.
class LogSaveTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    Open();
    log_ = Dlg().Log();
    log_->chooseSaveFile = [this](const QString& suggested) {
      suggested_ << suggested;
      return chosen_;
    };
  }
  QTemporaryDir dir_;
  LogView* log_ = nullptr;
  QString chosen_;
  QStringList suggested_;
};

TEST_F(LogSaveTest, ContextMenuKeepsCopyAndSelectAllAndAddsSaveAndClear) {
  std::unique_ptr<QMenu> menu(log_->CreateContextMenu());
  QStringList texts;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text().remove(QLatin1Char('&')).split('\t')[0];
  }
  EXPECT_TRUE(texts.contains("Copy")) << texts.join(',').toStdString();
  EXPECT_TRUE(texts.contains("Select All")) << texts.join(',').toStdString();
  EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{"Save Log As...", "Clear"}));
  EXPECT_EQ(log_->findChild<QAction*>("saveLogAs"), log_->SaveAction());
  EXPECT_EQ(log_->findChild<QAction*>("clearLog"), log_->ClearAction());
}

// The file holds the lines as the log shows them: no colour, "\n" line
// ends, UTF-8, controls as their symbols; an older file there is replaced
// whole.
TEST_F(LogSaveTest, SaveLogAsWritesThePlainLinesAsShown) {
  log_->ClearAction()->trigger();
  Dlg().AppendLogColor("\n * How to use Download Mode", 4);
  Dlg().AppendLog("\r\n    1. Turn off the target phone!!!\r");
  Dlg().AppendLogColor("\n  OK", 3);
  Dlg().AppendLog(" caf\xc3\xa9 \x1b[2J\t. . . .  \n");
  Dlg().AppendLogColor("    0 x 20000\t Download   4096 bytes\t", 0);

  chosen_ = dir_.filePath("saved.log");
  {
    QFile old(chosen_);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'x'));
  }
  log_->SaveAction()->trigger();
  EXPECT_EQ(ReadFile(chosen_).toStdString(),
            "\n * How to use Download Mode\n    1. Turn off the target phone!!!\n  OK "
            "caf\xc3\xa9 \xe2\x90\x9b[2J\t. . . .  \n    0 x 20000\t Download   4096 bytes\t");
  EXPECT_EQ(ReadFile(chosen_), LogText().toUtf8());
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"saved.log"})
      << "no temporary file is left";

  // The suggested name carries the date and time; the next suggestion is in
  // the folder saved to last.
  ASSERT_EQ(suggested_.size(), 1);
  const QRegularExpression name(R"(qnvdl-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log$)");
  EXPECT_TRUE(name.match(suggested_[0]).hasMatch()) << suggested_[0].toStdString();
  EXPECT_EQ(QFileInfo(suggested_[0]).absolutePath(), QDir::homePath());
  chosen_.clear();  // cancelled: nothing is written
  EXPECT_FALSE(log_->SaveAs());
  ASSERT_EQ(suggested_.size(), 2);
  EXPECT_EQ(QFileInfo(suggested_[1]).absolutePath(), QFileInfo(dir_.path()).absoluteFilePath());
  EXPECT_TRUE(name.match(suggested_[1]).hasMatch());
}

TEST_F(LogSaveTest, AFailedSaveShowsABoxAndLeavesNoFile) {
  QFile plain(dir_.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  chosen_ = dir_.filePath("plain/saved.log");  // a folder that is a file
  BoxCloser closer;
  EXPECT_FALSE(log_->SaveAs());
  ASSERT_EQ(closer.boxes_.size(), 1);
  EXPECT_TRUE(closer.boxes_[0].startsWith("Failure|Cannot save the log to "))
      << closer.boxes_[0].toStdString();
  EXPECT_TRUE(closer.boxes_[0].contains("plain/saved.log"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"plain"});
  EXPECT_EQ(ReadFile(dir_.filePath("plain")), QByteArray());
}

// Clear empties the log, the texts still collected included, while a worker
// goes on appending; what follows starts the log anew and stays whole.
TEST_F(LogSaveTest, ClearWhileAWorkerAppends) {
  Dlg().show();
  Dlg().AppendLog("collected, not yet shown\n");
  Dlg().AppendLog("a line begun");
  log_->ClearAction()->trigger();
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(LogLines(), 1);
  Dlg().AppendLog(" goes on\n");
  EXPECT_EQ(LogText(), " goes on\n") << "the log starts anew, with no empty line first";
  log_->Clear();

  // The worker appends until the window thread has cleared three times,
  // then 500 lines more.
  std::atomic<int> appended{0};
  std::atomic<bool> enough{false};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    int end = -1;
    for (int i = 0; end < 0 || i < end; ++i) {
      Dlg().AppendLog("    0 x " + std::to_string(i));
      Dlg().AppendLogColor("\t Download  OK\n", i % 2 == 0 ? 3 : 4);
      appended = i + 1;
      if (end < 0 && enough) end = i + 500;
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finished = true;
  });
  int clears = 0;
  int clearedAt = 0;
  while (!finished) {
    QApplication::processEvents();
    if (clears < 3 && appended - clearedAt >= 200) {
      log_->ClearAction()->trigger();
      ++clears;
      clearedAt = appended;
      enough = clears == 3;
    }
  }
  worker.join();
  const int total = appended;

  // Every line left is a whole line, in order, up to the last one.
  const QStringList lines = LogText().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.back(), "");
  int expected = -1;
  for (int i = 0; i + 1 < lines.size(); ++i) {
    const QString& line = lines[i];
    if (i == 0 && line.startsWith('\t')) continue;  // the rest of a line cut by the Clear
    const QRegularExpression whole(R"(^    0 x (\d+)\t Download  OK$)");
    const auto match = whole.match(line);
    ASSERT_TRUE(match.hasMatch()) << i << ": " << line.toStdString();
    const int n = match.captured(1).toInt();
    if (expected >= 0) {
      EXPECT_EQ(n, expected);
    }
    expected = n + 1;
  }
  EXPECT_EQ(expected, total);
  EXPECT_LE(lines.size() - 1, total - 500) << "the clears took lines away";
}

// The session logs' plain text reads as the window's log does, whatever
// the texts carry.
TEST(PlainLogTextTest, MatchesTheWindowsLog) {
  const std::vector<std::vector<std::string>> cases = {
      {"a\r\nb\rc\nd", "\r", "\n", "e\r", "\r", "f"},
      {"a\r", "", "\nb", "\r"},
      {"\x1b]0;t\x07", "\x7f\xc2\x9b\tb\n"},
      {"bad \xff\xfe", " cut \xe2\x82", "\xac end",
       " \xf0\x9f\x98\x80 \xed\xa0\x80 \xf4\x90\x80\x80"},
      {"\xc0\xaf \xf8\x88\x80\x80\x80", "\xef\xbb\xbfstart\r", "\xef\xbb\xbf", "\nz"},
      {"nbsp\xc2\xa0|\xe2\x80\xa8|\xe2\x80\xa9|\xef\xb7\x90|\xef\xbb\xbf mid\n"},
  };
  for (const auto& texts : cases) {
    LogView log;
    PlainLogText plain;
    std::string file;
    for (const std::string& text : texts) {
      log.Append(text);
      file += plain.Add(text);
    }
    EXPECT_EQ(file, log.Text().toUtf8().toStdString()) << texts.front();
  }
}

}  // namespace
}  // namespace qnv::app::test
