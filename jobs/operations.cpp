/*
 * Holds the window-thread handlers of the Connect, Download, Cancel and Disconnect buttons and the
 * worker procedures they start. StartDownload runs CheckDownloadRow, which measures each file into
 * its context size field and may round the typed address. It then stores the item code in
 * DownloadItem and starts the family procedure, after a driver change when one is needed. The
 * thread procedures read DownloadItem and those sizes to set the unit totals, and CancelJob stops
 * the worker before resetting links, dump file, progress and driver state.
 */
#include "jobs/operations.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "jobs/connect_step.h"
#include "jobs/download_items.h"
#include "jobs/file_info.h"
#include "jobs/nand_download.h"
#include "jobs/nor_download.h"
#include "jobs/progress_callbacks.h"
#include "jobs/settings_store.h"
#include "jobs/unit_counts.h"
#include "link/protocol_timings.h"
#include "platform/cancel.h"
#include "platform/clock.h"

namespace qnv {
namespace {

constexpr const char* kCanceledText = "  CANCELED\n\n  Turn Off the target phone!!!!!\n";
constexpr const char* kCheckLocation = "Check the file location";
constexpr const char* kSizeError = "File size error";

// Makes sure the steps talk through the cancel guard, whatever the front end
// put into ctx.view. Window thread, no job running.
void GuardView(JobContext& ctx) {
  if (ctx.view != nullptr && ctx.view != &ctx.cancellableView) AttachOperatorView(ctx, *ctx.view);
}

// Formats one value with a printf format; output beyond 127 characters is cut off.
std::string Hex(const char* format, uint32_t value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

enum class Family { Nor, Nand };

// A DOWNLOAD row that passed its checks.
struct DownloadPlan {
  uint8_t item = 0;
  Family family = Family::Nor;
  std::function<void(JobContext&)> procedure;
};

// Shows the messages of a failed check one after the other.
bool Refuse(JobContext& ctx, std::initializer_list<const char*> messages) {
  for (const char* message : messages) ctx.view->ShowAppMessage(message);
  return false;
}

// Stores the size in the context field as well, since the thread procedures later read these
// fields for units and box texts.
uint32_t TakeSize(const std::string& path, uint32_t& member) {
  member = GetImageFileSize(path);
  return member;
}

// allItems only changes the missing-file messages; sizes from 0x900000 up are refused, so 0x8FFFFF
// is the largest accepted.
bool CheckRsrc1(JobContext& ctx, bool allItems) {
  const uint32_t size = TakeSize(ctx.m_strRscrFileName, ctx.rsrc1Size);
  if (size == 0) {
    return allItems ? Refuse(ctx, {"Rscr file not existed", "Verify a path of Rscr file"})
                    : Refuse(ctx, {kCheckLocation});
  }
  if (size >= 0x900000) return Refuse(ctx, {kSizeError});
  return true;
}

// withVerify only adds a second message for a missing file; any size above 0x1E8FFFF is refused.
bool CheckImageSet(JobContext& ctx, bool withVerify) {
  const uint32_t size = TakeSize(ctx.m_strImageFileName, ctx.imageSetSize);
  if (size == 0) {
    return withVerify ? Refuse(ctx, {kCheckLocation, "Verify a path of W381_imgset file"})
                      : Refuse(ctx, {kCheckLocation});
  }
  if (size > 0x1E8FFFF) return Refuse(ctx, {kSizeError});
  return true;
}

bool CheckCalset(JobContext& ctx, bool withVerify) {
  const uint32_t size = TakeSize(ctx.m_strParamDepFileName, ctx.calsetSize);
  if (size == 0) {
    return withVerify ? Refuse(ctx, {kCheckLocation, "Verify a path of W381_calset file"})
                      : Refuse(ctx, {kCheckLocation});
  }
  if (size > 0x1FFFF) return Refuse(ctx, {kSizeError});
  return true;
}

// Image end beyond the flash, computed without 32-bit wrap-around so that a
// huge address cannot sneak past the check.
bool EndsBeyond(uint32_t address, uint32_t size, uint64_t limit) {
  // Example: address 0xFFFF0000 with size 0x20000 sums to 0x100010000 here, beyond each limit
  // used, while 32 bits would wrap to 0x10000.
  return static_cast<uint64_t>(address) + size > limit;
}

// Shows the address after rounding, so the operator sees the block start that is actually used.
void ShowRoundedAddress(JobContext& ctx) {
  ctx.view->ShowAppMessage(Hex("Start Address check OK!!\r\nCheck start block Address : 0x%x",
                               ctx.manualStartAddress.load()));
}

// The checks of the chosen row; true with the plan filled when they pass.
bool CheckDownloadRow(JobContext& ctx, DownloadPlan& plan) {
  // Each case fills the plan before its checks, so a refused row still sets it; the caller uses
  // the plan only on true.
  switch (ctx.downloadChoice) {
    case CHOICE_RSRC1:
      plan = {ITEM_RSRC1, Family::Nand, NandItemThreadProc};
      return CheckRsrc1(ctx, false);
    case CHOICE_ALL_NAND: {
      plan = {ITEM_ALL_IMAGES, Family::Nand, NandItemThreadProc};
      if (!CheckRsrc1(ctx, true)) return false;
      // All NAND checks Rsrc1 first, then the file-system image, refusing its sizes from 0x100000
      // up.
      const uint32_t hvz = TakeSize(ctx.m_strOgmPath, ctx.hvzSize);
      if (hvz == 0) {
        return Refuse(ctx, {"FactoryFS file not existed", "Verify a path of FactoryFS file"});
      }
      if (hvz >= 0x100000) return Refuse(ctx, {kSizeError});
      return true;
    }
    case CHOICE_RSRC2: {
      plan = {ITEM_RSRC2, Family::Nand, NandItemThreadProc};
      const uint32_t size = TakeSize(ctx.m_strRscr2FileName, ctx.rsrc2Size);
      if (size == 0) return Refuse(ctx, {kCheckLocation});
      if (size >= 0x200000) return Refuse(ctx, {kSizeError});
      return true;
    }
    case CHOICE_FILE_SYSTEM:
      plan = {ITEM_FILE_SYSTEM, Family::Nand, NandItemThreadProc};
      if (TakeSize(ctx.m_strOgmPath, ctx.hvzSize) == 0) return Refuse(ctx, {kCheckLocation});
      return true;
    case CHOICE_ALL_NOR:
      plan = {ITEM_ALL_IMAGES, Family::Nor, NorItemThreadProc};
      if (!CheckImageSet(ctx, false)) return false;
      // The calset size is measured even with calset data off, but only checked when it is on.
      ctx.calsetSize = GetImageFileSize(ctx.m_strParamDepFileName);
      return ctx.includeCalsetData == 0 || CheckCalset(ctx, false);
    case CHOICE_IMGSET:
      plan = {ITEM_IMGSET, Family::Nor, NorItemThreadProc};
      return CheckImageSet(ctx, true);
    case CHOICE_CALSET:
      plan = {ITEM_CALSET, Family::Nor, NorItemThreadProc};
      return CheckCalset(ctx, true);
    case CHOICE_ALL_NOR_NAND:
      // The NOR+NAND procedure comes from the context; if it is empty StartDownload refuses the
      // press.
      plan = {ITEM_ALL_IMAGES, Family::Nor, ctx.norNandSequence};
      if (!CheckImageSet(ctx, true)) return false;
      ctx.calsetSize = GetImageFileSize(ctx.m_strParamDepFileName);
      if (ctx.includeCalsetData != 0 && !CheckCalset(ctx, true)) return false;
      if (!CheckRsrc1(ctx, true)) return false;
      if (TakeSize(ctx.m_strOgmPath, ctx.hvzSize) == 0) return Refuse(ctx, {kCheckLocation});
      return true;
    case CHOICE_ENTIRE_FLASH: {
      plan = {ITEM_ENTIRE_FLASH, Family::Nand, NandItemThreadProc};
      const uint32_t size = TakeSize(ctx.m_strEntireFlashFileName, ctx.entireFlashSize);
      if (size == 0) return Refuse(ctx, {kCheckLocation});
      // Only the exact entire-flash dump length is accepted.
      if (size != ENTIRE_FLASH_FILE_SIZE) return Refuse(ctx, {kSizeError});
      return true;
    }
    case CHOICE_MANUAL_NOR: {
      plan = {ITEM_MANUAL_NOR, Family::Nor, NorItemThreadProc};
      const uint32_t size = TakeSize(ctx.m_strManualImage, ctx.manualNorSize);
      // The rounded address is stored back before the file checks, so the context keeps it even
      // when the row is refused.
      const uint32_t address = NorBlockStart(ctx.manualStartAddress.load());
      ctx.manualStartAddress.store(address);
      if (size == 0) return Refuse(ctx, {kCheckLocation});
      if (EndsBeyond(address, size, 0x1FFFFFF)) return Refuse(ctx, {"Image file size too big"});
      ShowRoundedAddress(ctx);
      return true;
    }
    case CHOICE_MANUAL_NAND: {
      plan = {ITEM_MANUAL_NAND, Family::Nand, NandItemThreadProc};
      const uint32_t size = TakeSize(ctx.m_strManualNandImage, ctx.manualNandSize);
      // Rounds down to a NAND_UNIT boundary. Example: if NAND_UNIT were 0x20000, 0x123456 would
      // become 0x120000.
      const uint32_t address = ctx.manualStartAddress.load() & ~(NAND_UNIT - 1);
      ctx.manualStartAddress.store(address);
      if (size == 0) return Refuse(ctx, {kCheckLocation});
      // A start address from 0x14E0000 to 0x14FFFFF is refused; only the start address is tested
      // against this range.
      if (address >= 0x14E0000 && address <= 0x14FFFFF) {
        return Refuse(ctx, {"start address -> PROTECT AREA\r\nCheck the start adress!!!!"});
      }
      if (EndsBeyond(address, size, 0x2000000)) return Refuse(ctx, {"Image file size too big"});
      ShowRoundedAddress(ctx);
      return true;
    }
    default:
      return Refuse(ctx, {"Please select download item"});
  }
}

void CountDownloadPress(JobContext& ctx) {
  // The count rises on a started run and on the missing-port refusal, not on a failed row check;
  // it is saved when a settings store exists.
  ++ctx.m_nDownloadNum;
  if (ctx.settings != nullptr)
    ctx.settings->SetInt(kSettingsSection, "m_nDownloadNum", ctx.m_nDownloadNum);
  ctx.view->SetControlText(IDC_DOWNLOAD_COUNT, std::to_string(ctx.m_nDownloadNum));
}

// The job's family finds the other driver running on the phone.
bool NeedsDriverChange(Family family) {
  // True only when the opposite driver is loaded; with no driver loaded the step's own UART driver
  // check does the loading.
  const uint8_t driver = DriverState.load();
  return family == Family::Nor ? driver == DRIVER_NAND : driver == DRIVER_NOR;
}

}  // namespace

// Maps a ConnectTarget status to the log or a Failure box: success goes idle, the listed failures
// go disconnected, and unknown codes show nothing.
void ShowConnectStatus(JobContext& ctx, int status) {
  OperatorView& view = *ctx.view;
  const char* text = nullptr;
  switch (status) {
    case CONNECT_OK:
      view.AppendLogColor("Available\n\n", LOG_BLUE);
      view.EnterIdleState();
      return;
    case CONNECT_TIMEOUT:
      text = "Timeout : No Response at the target phone";
      break;
    case CONNECT_WRONG_SPEED:
      text = "Wrong BaudRate";
      break;
    case CONNECT_PORT_ERROR:
      text = "Comm Error";
      break;
    case CONNECT_WRONG_BYTE:
      text = "Received Wrong Char from MS";
      break;
    case CONNECT_NO_PORT:
      text = "Invalid Env";
      break;
    case CONNECT_USB_NOT_DETECTED:
      // ConnectTarget has already put the window into its disconnected state.
      view.ShowMessage("USB not detected", "Failure");
      return;
    default:
      return;
  }
  view.ShowMessage(text, "Failure");
  view.EnterDisconnectedState();
}

void StartConnect(JobContext& ctx, JobRunner& runner) {
  if (ctx.view == nullptr || runner.IsRunning()) return;
  GuardView(ctx);
  ctx.view->EnterBusyState();
  // commType 0 picks UART and 1 USB; any other value is refused before the worker starts.
  if (ctx.commType == 0) {
    ctx.linkMode = LINK_UART;
  } else if (ctx.commType == 1) {
    ctx.linkMode = LINK_USB;
  } else {
    ctx.view->ShowMessage("Select a comm type by USB or by UART.\r\nTry again!!", "Failure");
    ctx.view->EnterDisconnectedState();
    return;
  }
  // Captures ctx by reference, so the context must outlive the job; the status is stored before it
  // is shown.
  runner.Start([&ctx]() {
    OperatorView& view = *ctx.view;
    view.AppendLogColor("\n  * Connecting to target phone", LOG_RED);
    // Port numbers are shown from 1, so index 0 is logged as COM1.
    view.AppendLogColor(
        Hex("\n     Try to open COM%d\t>", static_cast<uint32_t>(ctx.comPortIndex + 1)), LOG_BLUE);
    const int status = ConnectTarget(ctx);
    ctx.connectStatus.store(status);
    ShowConnectStatus(ctx, status);
  });
}

void StartDownload(JobContext& ctx, JobRunner& runner) {
  if (ctx.view == nullptr || runner.IsRunning()) return;
  GuardView(ctx);
  OperatorView& view = *ctx.view;
  view.EnterBusyState();
  // Reset on every press so the steps' elapsed times add up over this job only.
  ctx.totalElapsedSeconds.store(0.0);

  // Port guard: without a port nothing can reach the phone. The window was
  // idle when DOWNLOAD could be pressed, so it goes back there.
  if (ctx.PortName().empty()) {
    view.ShowAppMessage("Select a COM port.\r\nTry again!!");
    CountDownloadPress(ctx);
    view.EnterIdleState();
    return;
  }

  DownloadPlan plan;
  if (!CheckDownloadRow(ctx, plan)) {
    view.EnterIdleState();
    return;
  }
  if (!plan.procedure) {
    // No NOR + NAND sequence installed in this front end.
    view.ShowAppMessage("Please select download item");
    view.EnterIdleState();
    return;
  }
  // The thread procedures read the item code from DownloadItem, not from the plan.
  DownloadItem.store(plan.item);
  CountDownloadPress(ctx);

  // The driver change talks to the phone for several seconds, so it runs on
  // the worker ahead of the job instead of holding the window.
  const bool changeDriver = NeedsDriverChange(plan.family);
  auto procedure = std::move(plan.procedure);
  // After the reconnect the driver state is set to none, so the step loads its driver itself; a
  // cancel during the reconnect skips the job.
  runner.Start([&ctx, changeDriver, procedure = std::move(procedure)]() {
    if (changeDriver) {
      ReconnectTarget(ctx, ctx.downloadChoice);
      DriverState.store(DRIVER_NONE);
      if (platform::JobCancel().IsRequested()) return;
    }
    procedure(ctx);
  });
}

void CancelJob(JobContext& ctx, JobRunner& runner) {
  GuardView(ctx);
  // Stop the worker first: from the request on it can neither log nor touch
  // the phone, and once joined nothing else uses the links.
  runner.Cancel();
  PortClose(ctx.connectionLink);
  OperatorView* view = FrontView(ctx);
  if (view != nullptr) view->AppendLogColor(kCanceledText, LOG_RED);
  if (ctx.jobLink) LinkRelease(std::move(ctx.jobLink));
  // A dump cut short keeps what arrived so far; its file is closed here so
  // the next dump does not inherit it.
  if (ctx.dumpFile != nullptr) {
    std::fclose(ctx.dumpFile);
    ctx.dumpFile = nullptr;
  }
  if (view != nullptr) {
    view->AppendLogColor(kCanceledText, LOG_RED);
    view->SetProgressPosition(0);
    view->AppendLogColor(" ", LOG_UNIT_COUNTER);
  }
  // After a cancel no driver, progress or connection is assumed, and the cancel flag is cleared
  // for the next job.
  DriverState.store(DRIVER_NONE);
  ctx.jobPercent.store(0);
  if (view != nullptr) view->EnterDisconnectedState();
  ctx.connected.store(false);
  runner.ClearCancelRequest();
}

void Disconnect(JobContext& ctx, JobRunner& runner) {
  // Ignored while a job runs; the disconnect itself talks to the phone on the worker.
  if (runner.IsRunning()) return;
  GuardView(ctx);
  runner.Start([&ctx]() { DisconnectTarget(ctx); });
}

// Sets the unit total from the sizes the checks measured, zeroes the done count and runs the step,
// passing role 0 for a single item and 1 inside the All NOR sequence.
void NorItemThreadProc(JobContext& ctx) {
  ctx.jobPercent.store(0);
  g_unitsTotal.store(0);
  switch (DownloadItem.load()) {
    case ITEM_IMGSET:
      g_unitsTotal.store(CountNorBlocks(IMGSET_NOR_ADDRESS, ctx.imageSetSize));
      g_unitsDone.store(0);
      RunNorDownload(ctx, ITEM_IMGSET, 0);
      break;
    case ITEM_CALSET:
      g_unitsTotal.store(CountNorBlocks(CALSET_NOR_ADDRESS, ctx.calsetSize));
      g_unitsDone.store(0);
      RunNorDownload(ctx, ITEM_CALSET, 0);
      break;
    case ITEM_MANUAL_NOR:
      g_unitsTotal.store(CountNorBlocks(ctx.manualStartAddress.load(), ctx.manualNorSize));
      g_unitsDone.store(0);
      RunNorDownload(ctx, ITEM_MANUAL_NOR, 0);
      break;
    case ITEM_ALL_IMAGES: {
      int32_t total = CountNorBlocks(IMGSET_NOR_ADDRESS, ctx.imageSetSize);
      // Example: an image set spanning 3 blocks plus a calset of 1 block gives one total of 4
      // units for the whole sequence.
      if (ctx.includeCalsetData != 0) total += CountNorBlocks(CALSET_NOR_ADDRESS, ctx.calsetSize);
      g_unitsTotal.store(total);
      g_unitsDone.store(0);
      // A failed step ends the sequence; FinishSequence runs only after every step succeeded.
      if (!RunNorDownload(ctx, ITEM_IMGSET, 1)) return;
      if (ctx.includeCalsetData != 0 && !RunNorDownload(ctx, ITEM_CALSET, 1)) return;
      FinishSequence(ctx);
      break;
    }
    default:
      break;
  }
}

// Single items pick their fixed or typed address and count units from it; All NAND counts Rsrc1
// and the file system together and pauses between them.
void NandItemThreadProc(JobContext& ctx) {
  ctx.jobPercent.store(0);
  uint8_t item = DownloadItem.load();
  uint32_t address = 0;
  uint32_t size = 0;
  switch (item) {
    case ITEM_RSRC1:
      address = RSRC1_NAND_ADDRESS;
      size = ctx.rsrc1Size;
      break;
    case ITEM_RSRC2:
      address = RSRC2_NAND_ADDRESS;
      size = ctx.rsrc2Size;
      break;
    case ITEM_FILE_SYSTEM:
      address = HVZ_NAND_ADDRESS;
      size = ctx.hvzSize;
      break;
    case ITEM_ENTIRE_FLASH:
      address = ENTIRE_FLASH_NAND_ADDRESS;
      size = ctx.entireFlashSize;
      break;
    case ITEM_MANUAL_NAND:
      address = ctx.manualStartAddress.load();
      size = ctx.manualNandSize;
      break;
    case ITEM_ALL_IMAGES:
      g_unitsTotal.store(CountNandBlocks(HVZ_NAND_ADDRESS, ctx.hvzSize) +
                         CountNandBlocks(RSRC1_NAND_ADDRESS, ctx.rsrc1Size));
      g_unitsDone.store(0);
      if (!RunNandDownload(ctx, ITEM_RSRC1, 1)) return;
      platform::Pause(BETWEEN_NAND_ITEMS_MS);
      if (!RunNandDownload(ctx, ITEM_FILE_SYSTEM, 1)) return;
      FinishSequence(ctx);
      return;
    default:
      return;
  }
  // The manual row counts from the rounded address the checks stored, so its units start at the
  // block that is actually written.
  g_unitsTotal.store(CountNandBlocks(address, size));
  g_unitsDone.store(0);
  RunNandDownload(ctx, item, 0);
}

}  // namespace qnv
