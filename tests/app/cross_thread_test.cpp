#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "window_fixture.h"

namespace qnv::app::test {
namespace {

using namespace std::chrono_literals;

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
      const Qt::TextInteractionFlags copyable =
          Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
      if ((box->textInteractionFlags() & copyable) != copyable) allCopyable_ = false;
      onWindowThread_ = QThread::currentThread() == qApp->thread();
      box->button(button_) ? box->button(button_)->click() : box->accept();
    });
    timer_.start();
  }
  QStringList texts_;
  bool onWindowThread_ = false;
  bool allCopyable_ = true;  // every box's text could be selected and copied

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
};

// The window's own boxes carry the product's name, never the program file's;
// every box's text can be selected and copied into a report.
TEST_F(WindowTest, BoxesNameTheProductAndTheirTextCanBeCopied) {
  Open();
  Dlg().show();
  BoxAnswerer answerer(QMessageBox::Yes);
  Dlg().ShowAppMessage("Check the file location");
  Dlg().ShowMessage("Download Finished", "NOTICE");
  EXPECT_TRUE(Dlg().Confirm("Erase the NAND flash?", "NAND Erase"));
  EXPECT_EQ(answerer.texts_,
            QStringList({"QNV-QM48 Downloader|Check the file location", "NOTICE|Download Finished",
                         "NAND Erase|Erase the NAND flash?"}));
  EXPECT_TRUE(answerer.allCopyable_);
}

TEST_F(WindowTest, WorkerCallsAreCarriedOutOnTheWindowThread) {
  Open();
  Dlg().show();
  BoxAnswerer answerer(QMessageBox::Yes);
  std::atomic<bool> done{false};
  bool answer = false;
  std::thread worker([&] {
    Dlg().AppendLogColor("  Completed", 3);
    Dlg().SetField(ViewField::FileSize, "1000000 bytes");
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

// Runs `work` on a worker while the window thread takes its events; the
// number of the worker's calls that waited for the window thread.
uint64_t WaitsOfWorker(CDownloaderDlg& dlg, const std::function<void()>& work) {
  const uint64_t before = dlg.WindowThreadWaits();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); });
  worker.join();
  EXPECT_TRUE(finished);
  return dlg.WindowThreadWaits() - before;
}

TEST_F(WindowTest, AStateTheWindowShowsCostsTheWorkerNoWait) {
  Open();
  auto* bar = qobject_cast<QProgressBar*>(W(ctl::PROGRESS));
  Dlg().EnterBusyState();  // Cancel disabled
  auto enableCancel = [&] { Dlg().SetCancelEnabled(true); };
  auto progress40 = [&] { Dlg().SetProgressPosition(40); };

  EXPECT_EQ(WaitsOfWorker(Dlg(), enableCancel), 1u);
  EXPECT_TRUE(W(ctl::CANCEL)->isEnabled());
  EXPECT_EQ(WaitsOfWorker(Dlg(), enableCancel), 0u);
  // The window thread changes the state behind the worker's back.
  Dlg().EnterBusyState();
  EXPECT_EQ(WaitsOfWorker(Dlg(), enableCancel), 1u);
  EXPECT_TRUE(W(ctl::CANCEL)->isEnabled());

  EXPECT_EQ(WaitsOfWorker(Dlg(), progress40), 1u);
  EXPECT_EQ(WaitsOfWorker(Dlg(), progress40), 0u);
  EXPECT_EQ(WaitsOfWorker(Dlg(), [&] { Dlg().SetProgressPosition(140); }), 1u);
  EXPECT_EQ(bar->value(), 100);
  bar->setValue(7);
  EXPECT_EQ(WaitsOfWorker(Dlg(), progress40), 1u);
  EXPECT_EQ(bar->value(), 40);
  EXPECT_EQ(WaitsOfWorker(Dlg(), [&] { Dlg().SetCancelEnabled(false); }), 1u);
  EXPECT_FALSE(W(ctl::CANCEL)->isEnabled());
}

// The window's calls of a raw whole-flash transfer (44,470,272 bytes: 329
// blocks of 132 pieces of 1 KiB), as the progress callbacks make them.
// Every call waited for the window thread once, 46,060 waits in all; only
// the unit counter, the area mark and a changed bar position still wait.
TEST_F(WindowTest, AWholeFlashTransferWaitsForTheWindowAboutTwicePerBlock) {
  constexpr int kBlocks = 329;
  constexpr int kPieces = 132;
  Open();
  Dlg().show();
  Dlg().EnterBusyState();
  const int linesBefore = LogLines();
  uint64_t calls = 0;
  const uint64_t waits = WaitsOfWorker(Dlg(), [&] {
    char text[96];
    for (int block = 0; block < kBlocks; ++block) {
      const uint32_t address = static_cast<uint32_t>(block) * 0x20000;
      for (int piece = 0; piece < kPieces; ++piece) {
        Dlg().SetCancelEnabled(true);
        ++calls;
      }
      Dlg().SetCancelEnabled(true);
      Dlg().SetProgressPosition((block + 1) * 100 / kBlocks);
      std::snprintf(text, sizeof text, " %d / %d ", block + 1, kBlocks);
      Dlg().SetField(ViewField::UnitCounter, text);
      std::snprintf(text, sizeof text, "    0 x %X\t Download   %d bytes\t. . . .  ", address,
                    135168);
      Dlg().AppendLog(text);
      Dlg().MarkAreaButton(Flash::Nand, (block + 1) % 2, address);
      Dlg().SetCancelEnabled(true);
      Dlg().AppendLog(" checksum : ");
      Dlg().AppendLogColor("0x1F\n", 4);
      calls += 8;
    }
  });
  std::printf("window calls of a whole-flash transfer: %llu, waits: %llu\n",
              static_cast<unsigned long long>(calls), static_cast<unsigned long long>(waits));
  EXPECT_EQ(calls, 46060u);
  EXPECT_LE(waits, 2u * kBlocks + 101u + 1u);
  EXPECT_TRUE(W(ctl::CANCEL)->isEnabled());
  EXPECT_EQ(qobject_cast<QProgressBar*>(W(ctl::PROGRESS))->value(), 100);
  EXPECT_EQ(Text(ctl::UNIT_COUNTER), " 329 / 329 ");
  EXPECT_EQ(LogLines(), linesBefore + kBlocks);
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
