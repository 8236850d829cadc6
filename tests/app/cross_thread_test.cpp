#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "window_fixture.h"

namespace qnv::app::test {
namespace {

using namespace std::chrono_literals;

// Pumps the window thread's events until `done` or a generous limit.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Answers the next message boxes with `button`, noting their texts and the
// thread they ran on.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts_.push_back(box->windowTitle() + "|" + box->text());
      onWindowThread_ = QThread::currentThread() == qApp->thread();
      box->button(button_) ? box->button(button_)->click() : box->accept();
    });
    timer_.start();
  }
  QStringList texts_;
  bool onWindowThread_ = false;

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
};

TEST_F(WindowTest, WorkerCallsAreCarriedOutOnTheWindowThread) {
  Open();
  Dlg().show();
  BoxAnswerer answerer(QMessageBox::Yes);
  std::atomic<bool> done{false};
  bool answer = false;
  std::thread worker([&] {
    Dlg().AppendLogColor("  Completed", 3);
    Dlg().SetControlText(ctl::FILE_SIZE, "1000000 bytes");
    Dlg().SetProgressPosition(100);
    Dlg().ShowMessage("Download Finished", "NOTICE");
    answer = Dlg().Confirm("Erase the NAND flash?", "NAND Erase");
    Dlg().EnterIdleState();
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(answerer.onWindowThread_);
  EXPECT_EQ(answerer.texts_,
            (QStringList{"NOTICE|Download Finished", "NAND Erase|Erase the NAND flash?"}));
  EXPECT_EQ(LastLogLine(), "  Completed");
  EXPECT_EQ(Text(ctl::FILE_SIZE), " ");  // the idle state came last
}

TEST_F(WindowTest, ConfirmAnsweredNoIsFalse) {
  Open();
  BoxAnswerer answerer(QMessageBox::No);
  std::atomic<bool> done{false};
  bool answer = true;
  std::thread worker([&] {
    answer = Dlg().Confirm("Erase?", "NOTICE");
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_FALSE(answer);
}

TEST_F(WindowTest, CancelWhileAWorkerWaitsReturnsPromptlyAndDropsTheCall) {
  Open();
  int boxes = 0;
  QTimer watcher;
  watcher.setInterval(2);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->accept();
    }
  });
  watcher.start();
  const QString log = LogText();

  std::atomic<bool> waiting{false}, done{false};
  bool answer = true;
  std::thread worker([&] {
    waiting = true;
    // The window thread is not taking events: the call waits.
    answer = Dlg().Confirm("Erase?", "NOTICE");
    Dlg().AppendLog("after cancel");  // dropped at once
    done = true;
  });
  while (!waiting) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(30ms);
  // Cancel as the job runner does it: request, then join, on the window thread.
  Dlg().Context().cancel.Request();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(answer);
  // The posted question never appears afterwards.
  PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(LogText(), log);
}

TEST_F(WindowTest, ClosingTheWindowStopsTheJobFirst) {
  Open();
  Dlg().show();
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  std::thread worker([&] {
    while (!stop && !Dlg().Context().cancel.IsRequested()) {
      Dlg().AppendLog("    0 x 20000\t Download   4096 bytes\t. . . .  \n");
      ++appended;
    }
  });
  bool stopCalled = false;
  Dlg().stopRunningJob = [&] {
    stopCalled = true;
    Dlg().Context().cancel.Request();
    worker.join();
  };
  ASSERT_TRUE(PumpUntil([&] { return appended.load() >= 20; }));
  Dlg().reject();  // the title bar's close box
  EXPECT_TRUE(stopCalled);
  EXPECT_FALSE(worker.joinable());
  EXPECT_FALSE(Dlg().isVisible());
  stop = true;
  if (worker.joinable()) worker.join();
}

TEST_F(WindowTest, CallsOnTheWindowThreadRunDirectly) {
  Open();
  // Even with a cancel requested, the window thread's own calls run.
  Dlg().Context().cancel.Request();
  Dlg().AppendLog("\n  CANCELED\n");
  EXPECT_TRUE(LogText().endsWith("  CANCELED\n"));
}

}  // namespace
}  // namespace qnv::app::test
