/*
 * Feeds the operator's view from the transfer engines' callbacks. ProgressCallBackFunc counts
 * bytes for one transfer, rewinding to the start of the block when the phone asks for a resend. It
 * also counts finished blocks into the session's shared progress counters (unitsDone, unitsTotal,
 * percent), which DumpBlockCallBack advances in the same way for read-backs. Each callback first
 * looks for the session's view and only traces an error when there is none. FinishSequence writes
 * the end report of a multi-step job.
 */
#include "steps/progress_callbacks.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "items/download_items.h"
#include "platform/debug_trace.h"
#include "platform/text_format.h"
#include "session/session.h"

namespace qnv {
namespace {

// The job's view, or null after tracing `error`.
OperatorView* ViewOf(Session& session, const char* error) {
  if (session.view == nullptr) platform::DebugTrace(error);
  return session.view;
}

// Percentage of the units so far; `current` when no total is known.
int UnitPercent(const Session& session, int current) {
  const int32_t total = session.progress.unitsTotal.load();
  // With no known total the previous percentage stays, so the bar does not jump to 0.
  if (total == 0) return current;
  // The product is formed in 64 bits so that done × 100 cannot overflow, e.g. 3 of 8 units give
  // 300 / 8 = 37.
  return static_cast<int>(static_cast<int64_t>(session.progress.unitsDone.load()) * 100 / total);
}

void ShowUnits(Session& session, OperatorView& view, int percent) {
  // The stored percentage is what UnitPercent falls back on the next time the total is 0.
  session.progress.percent.store(percent);
  view.SetProgressPosition(percent);
  view.SetField(ViewField::UnitCounter, StrPrintf(" %d / %d ", session.progress.unitsDone.load(),
                                                  session.progress.unitsTotal.load()));
}

}  // namespace

void ProgressCallBackFunc::PieceSent(uint32_t address, uint32_t bytes) {
  if (!inBlock_) {
    // The first piece of each block records where that block began, so a resend can rewind to this
    // point.
    blockStart_ = sent_;
    inBlock_ = true;
  }
  sent_ += bytes;
  // A block sent again moves nothing until it passes what was shown.
  shown_ = std::max(shown_, std::min(sent_, transferBytes_));
  OperatorView* view = ViewOf(session_, "ProgressCallBackFunc Error : hCommWnd");
  if (view == nullptr) return;
  view->SetCancelEnabled(true);
  view->PieceSent({address, shown_, transferBytes_});
}

void ProgressCallBackFunc::Status(ProgressStatus status, uint8_t checksum) {
  if (status == ProgressStatus::Resend) {
    // The phone wants the last block again, whole or not.
    sent_ = blockStart_;
    // The next piece records blockStart_ again at the same place, so repeated resends of one block
    // all rewind to it.
    inBlock_ = false;
  }
  OperatorView* view = ViewOf(session_, "ProgressCallBackFunc Error : hCommWnd");
  if (view == nullptr) return;
  view->SetCancelEnabled(true);
  // Each status ends the block's log line begun by BlockSent; a checksum of 0x3c shows as "0x3C"
  // in red.
  switch (status) {
    case ProgressStatus::BlockAccepted:
      view->AppendLog(" checksum : ");
      view->AppendLogColor(StrPrintf("0x%X\n", static_cast<unsigned>(checksum)), LOG_RED);
      break;
    case ProgressStatus::ChecksumMismatch:
      view->AppendLog(" checksum ");
      view->AppendLogColor(" Error\n", LOG_RED);
      break;
    case ProgressStatus::SectionStarted:
      view->AppendLog("\n");
      break;
    case ProgressStatus::Resend:
      view->AppendLogColor(" Fail -> Resend data\n", LOG_RED);
      break;
    case ProgressStatus::PhoneFailed:
      view->AppendLogColor(" Sync error\n", LOG_RED);
      break;
    case ProgressStatus::UnexpectedByte:
      view->AppendLogColor(" Invalid ACK received\n", LOG_RED);
      break;
    case ProgressStatus::NoAnswer:
      view->AppendLogColor(" Not response at the target phone\n", LOG_RED);
      break;
  }
}

void ProgressCallBackFunc::BlockSent(uint32_t address, uint32_t length) {
  // The next PieceSent begins a new block at the current byte count.
  inBlock_ = false;
  OperatorView* view = ViewOf(session_, "ProgressCallBackFunc Error : hCommWnd");
  if (view == nullptr) return;
  view->SetCancelEnabled(true);

  // fetch_add returns the old count, so `done` is this block's 1-based number.
  const int32_t done = session_.progress.unitsDone.fetch_add(1) + 1;
  int percent = UnitPercent(session_, session_.progress.percent.load());
  // Block sends are capped at 100%, unlike dumps.
  if (percent >= 100) percent = 100;
  ShowUnits(session_, *view, percent);
  const int bytes = static_cast<int>(length);
  view->AppendLog(address != 0
                      ? StrPrintf("    0 x %X\t Download   %d bytes\t. . . .  ", address, bytes)
                      : StrPrintf("    0 x %X\t\t Download   %d bytes\t. . . .  ", address, bytes));
  // Without a flash driver no area is being written.
  const uint8_t driver = session_.driverState.load();
  if (driver != DRIVER_NONE) {
    // done % 2 alternates 1, 0, 1 … from block to block, making the area button blink. Any running
    // driver other than NOR marks the NAND button.
    view->MarkAreaButton(driver == DRIVER_NOR ? Flash::Nor : Flash::Nand, done % 2, address);
  }
  view->BlockDone({address, length, done, session_.progress.unitsTotal.load(), false});
}

ReadBackBlockCallback DumpBlockCallBack(Session& session) {
  // Cancel is re-enabled for every report, even one without a finished block (blockDone 0), which
  // then logs nothing.
  return [&session](uint8_t blockDone, const void* /*ignored*/, uint32_t address) {
    OperatorView* view = ViewOf(session, "ProgressCallBackFunc Error :");
    if (view == nullptr) return;
    view->SetCancelEnabled(true);
    if (blockDone == 0) return;

    const int32_t done = session.progress.unitsDone.fetch_add(1) + 1;
    // A dump may report more blocks than counted: the percentage passes 100.
    ShowUnits(session, *view, UnitPercent(session, session.progress.percent.load()));
    // The first dump line is always labelled 0x0000. Only the NAND and NOR dump items move the
    // cursor, by 0x10000 or 0x20000 per block; only then do later lines show the callback's
    // address.
    if (session.progress.dumpCursor.load() == 0) {
      view->AppendLog("   0x0000 : \t");
    } else {
      view->AppendLog(StrPrintf("\n   0x%x : \t", address));
    }
    if (session.downloadItem.load() == ITEM_NAND_DUMP)
      session.progress.dumpCursor.fetch_add(0x10000);
    if (session.downloadItem.load() == ITEM_NOR_DUMP)
      session.progress.dumpCursor.fetch_add(0x20000);
    view->AppendLogColor("   Dump   >>>   OK", LOG_BLUE);
    view->BlockDone({address, 0, done, session.progress.unitsTotal.load(), true});
  };
}

void FinishSequence(Session& session) {
  // Unlike the callbacks, a missing view here is not traced. The time prints as "%5.1f", e.g.
  // 12.34 s gives " 12.3s".
  if (session.view == nullptr) return;
  session.view->AppendLogColor(
      StrPrintf("\n  * TOTAL Elapsed Time : %5.1fs\n", session.progress.totalElapsedSeconds.load()),
      LOG_RED);
  session.view->ShowMessage("All Download Finished", "NOTICE");
}

}  // namespace qnv
