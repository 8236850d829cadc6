/*
 * Routes flash progress reports to the window installed by InstallJobCallbacks, whose view shows a
 * log, a progress bar, a unit counter and area buttons. Every callback loads the shared window
 * pointer first; with no window or no view it traces its error and does nothing more. Program,
 * erase and dump ticks raise the process-wide g_unitsDone and turn it into a percentage of
 * g_unitsTotal, which is stored in the window's jobPercent. DumpDataSink writes read-back bytes to
 * the window's dump file. FinishSequence takes the context directly and prints the end report.
 */
#include "jobs/progress_callbacks.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "jobs/job_context.h"
#include "platform/debug_trace.h"

namespace qnv {
namespace {

// Stored with release and loaded with acquire, so a window installed on one thread is fully
// visible to callbacks that run on the worker thread.
std::atomic<JobContext*> g_window{nullptr};

std::string Format(const char* format, auto... args) {
  char buffer[128];
  // Output longer than 127 characters is cut off, and the buffer always stays terminated.
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The window and its view, or null after tracing `error`.
OperatorView* FindWindowView(JobContext*& window, const char* error) {
  window = g_window.load(std::memory_order_acquire);
  if (window == nullptr || window->view == nullptr) {
    platform::DebugTrace(error);
    return nullptr;
  }
  return window->view;
}

void ShowUnits(JobContext& window, OperatorView& view, int percent) {
  window.jobPercent.store(percent);
  view.SetProgressPosition(percent);
  view.SetControlText(IDC_UNIT_COUNTER,
                      Format(" %d / %d ", g_unitsDone.load(), g_unitsTotal.load()));
}

// Percentage of the units so far; `current` when no total is known.
int UnitPercent(int current) {
  // For example, 3 units done out of 12 gives 300 / 12 = 25. The 64-bit product keeps done * 100
  // from overflowing a 32-bit int.
  const int32_t total = g_unitsTotal.load();
  // With no total the percentage stays where it was.
  if (total == 0) return current;
  return static_cast<int>(static_cast<int64_t>(g_unitsDone.load()) * 100 / total);
}

}  // namespace

void InstallJobCallbacks(JobContext* window) {
  g_window.store(window, std::memory_order_release);
}
JobContext* JobCallbackWindow() {
  return g_window.load(std::memory_order_acquire);
}

void ProgressCallBackFunc(uint8_t tick, uint8_t status, uint32_t codeOrAddress,
                          int32_t valueOrLength, uint8_t /*erase*/) {
  JobContext* window = nullptr;
  OperatorView* view = FindWindowView(window, "ProgressCallBackFunc Error : hCommWnd");
  if (view == nullptr) return;
  // Cancel is enabled on every report, even one that logs nothing more.
  view->SetControlEnabled(IDC_CANCEL, true);

  // A status report only finishes the block's log line, chosen by codeOrAddress, and does not
  // count a unit.
  if (status != 0) {
    switch (codeOrAddress) {
      case 0:
        view->AppendLog(" checksum : ");
        view->AppendLogColor(Format("0x%X\n", static_cast<unsigned>(valueOrLength)), LOG_RED);
        break;
      case 1:
        view->AppendLog(" checksum ");
        view->AppendLogColor(" Error\n", LOG_RED);
        break;
      case 2:
        view->AppendLog("\n");
        break;
      case 3:
        view->AppendLogColor(" Fail -> Resend data\n", LOG_RED);
        break;
      case 4:
        view->AppendLogColor(" Sync error\n", LOG_RED);
        break;
      case 5:
        view->AppendLogColor(" Invalid ACK received\n", LOG_RED);
        break;
      case 6:
        view->AppendLogColor(" Not response at the target phone\n", LOG_RED);
        break;
      default:
        view->AppendLogColor(" Unknown error\n", LOG_RED);
        break;
    }
    return;
  }
  // A zero tick with zero status has no effect beyond enabling Cancel.
  if (tick == 0) return;

  // Returns the count after this block, which alternates the area button's state below.
  const int32_t done = g_unitsDone.fetch_add(1) + 1;
  int percent = UnitPercent(window->jobPercent.load());
  // Caps the bar at 100 when more blocks arrive than were totalled.
  if (percent >= 100) percent = 100;
  ShowUnits(*window, *view, percent);
  // An address of 0 gets one extra tab before the byte count.
  view->AppendLog(
      codeOrAddress != 0
          ? Format("    0 x %X\t Download   %d bytes\t. . . .  ", codeOrAddress, valueOrLength)
          : Format("    0 x %X\t\t Download   %d bytes\t. . . .  ", codeOrAddress, valueOrLength));
  view->MarkAreaButton(DriverState.load(), done % 2, codeOrAddress);
}

void DumpBlockCallBack(uint8_t blockDone, const void* /*ignored*/, uint32_t address) {
  JobContext* window = nullptr;
  OperatorView* view = FindWindowView(window, "ProgressCallBackFunc Error :");
  if (view == nullptr) return;
  view->SetControlEnabled(IDC_CANCEL, true);
  if (blockDone == 0) return;

  g_unitsDone.fetch_add(1);
  // A dump may report more blocks than counted: the percentage passes 100.
  ShowUnits(*window, *view, UnitPercent(window->jobPercent.load()));
  // Until the cursor moves, the line is labelled 0x0000 rather than with the block's address.
  if (window->dumpCursor.load() == 0) {
    view->AppendLog("   0x0000 : \t");
  } else {
    view->AppendLog(Format("\n   0x%x : \t", address));
  }
  // The cursor moves only for these two items. For any other item it stays at 0, and every line
  // keeps the 0x0000 label.
  if (DownloadItem.load() == 28) window->dumpCursor.fetch_add(0x10000);
  if (DownloadItem.load() == 27) window->dumpCursor.fetch_add(0x20000);
  view->AppendLogColor("   Dump   >>>   OK", LOG_BLUE);
}

bool DumpDataSink(const uint8_t* data, size_t length) {
  JobContext* window = g_window.load(std::memory_order_acquire);
  if (window == nullptr) {
    platform::DebugTrace("ProgressCallBackFunc Error :");
    return false;
  }
  // An empty block counts as written even when no file is open.
  if (length == 0) return true;
  if (window->dumpFile == nullptr || data == nullptr) return false;
  // Succeeds only when every byte was written.
  return std::fwrite(data, 1, length, window->dumpFile) == length;
}

void FinishSequence(JobContext& ctx) {
  // With no view there is nothing to report on, so it returns silently.
  if (ctx.view == nullptr) return;
  ctx.view->AppendLogColor(
      Format("\n  * TOTAL Elapsed Time : %5.1fs\n", ctx.totalElapsedSeconds.load()), LOG_RED);
  ctx.view->ShowMessage("All Download Finished", "NOTICE");
}

}  // namespace qnv
