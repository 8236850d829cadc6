#include "presses/operations.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "items/download_items.h"
#include "items/file_info.h"
#include "items/item_file_check.h"
#include "items/settings_store.h"
#include "items/unit_counts.h"
#include "link/protocol_timings.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "presses/erase_operations.h"
#include "presses/sequences.h"
#include "steps/connect_step.h"
#include "steps/nand_download.h"
#include "steps/nor_download.h"
#include "steps/progress_callbacks.h"

namespace qnv {
namespace {

constexpr const char* kCanceledText = "  CANCELED\n\n  Turn Off the target phone!!!!!\n";
constexpr const char* kCheckLocation = "Check the file location";
constexpr const char* kSizeError = "File size error";

using PlanProcedure = std::function<JobResult(JobContext&, const DownloadPlan&)>;

// Shows the messages of a failed check one after the other.
bool Refuse(JobContext& ctx, std::initializer_list<const char*> messages) {
  for (const char* message : messages) {
    if (message != nullptr) ctx.view->ShowAppMessage(message);
  }
  return false;
}

// Measures the item's file into its size member and checks it: `missing`
// when it is empty or cannot be opened, "File size error" above `limit`
// (0: none) or, with `exact`, at any other size.
bool CheckItemFile(JobContext& ctx, DownloadPlan& plan, const DownloadItemInfo& item,
                   std::initializer_list<const char*> missing, uint32_t limit, bool exact) {
  const uint32_t size = GetImageFileSize(plan.FileOf(item));
  plan.sizes[item.key] = size;
  if (size == 0) return Refuse(ctx, missing);
  if (exact ? size != limit : limit != 0 && size > limit) return Refuse(ctx, {kSizeError});
  return CheckSectionImage(ctx, item, plan.FileOf(item));
}

// The checks of the item's own row.
bool CheckOwnRow(JobContext& ctx, DownloadPlan& plan, const DownloadItemInfo& item) {
  return CheckItemFile(ctx, plan, item, {kCheckLocation, item.missing2}, item.sizeLimit,
                       item.exactSize);
}

// Image end beyond the flash, computed without 32-bit wrap-around so that a
// huge address cannot sneak past the check.
bool EndsBeyond(uint32_t address, uint32_t size, uint64_t limit) {
  return static_cast<uint64_t>(address) + size > limit;
}

// The manual rows: the typed address rounded down to its block, the file,
// the protected area and the end of the flash.
bool CheckTypedAddressRow(JobContext& ctx, DownloadPlan& plan, const DownloadItemInfo& item) {
  const uint32_t typed = plan.typedAddress;
  const uint32_t address = TypedStartAddress(item, typed);
  plan.typedAddress = address;
  const uint32_t size = GetImageFileSize(plan.FileOf(item));
  plan.sizes[item.key] = size;
  if (size == 0) return Refuse(ctx, {kCheckLocation});
  if (item.protectedArea.Holds(address)) {
    return Refuse(ctx, {"start address -> PROTECT AREA\r\nCheck the start adress!!!!"});
  }
  if (EndsBeyond(address, size, item.flashEnd)) return Refuse(ctx, {item.tooBig});
  ctx.view->ShowAppMessage(
      StrPrintf("Start Address check OK!!\r\nCheck start block Address : 0x%x", address));
  return true;
}

// The checks of the chosen row; true with the plan filled when they pass.
bool CheckDownloadRow(JobContext& ctx, DownloadPlan& plan) {
  const DownloadItemInfo& imageSet = ItemInfo(ItemKey::ImageSet);
  const DownloadItemInfo& calset = ItemInfo(ItemKey::Calset);
  const DownloadItemInfo& rsrc1 = ItemInfo(ItemKey::Rsrc1);
  const DownloadItemInfo& fileSystem = ItemInfo(ItemKey::FileSystem);
  switch (plan.options.choice) {
    case CHOICE_ALL_NAND:
      plan.item = ITEM_ALL_IMAGES;
      plan.flash = Flash::Nand;
      return CheckItemFile(ctx, plan, rsrc1,
                           {"Rscr file not existed", "Verify a path of Rscr file"}, rsrc1.sizeLimit,
                           false) &&
             CheckItemFile(ctx, plan, fileSystem,
                           {"FactoryFS file not existed", "Verify a path of FactoryFS file"},
                           0xFFFFF, false) &&
             CheckFileSystemFiles(ctx, plan.fileSystem);
    case CHOICE_ALL_NOR:
      plan.item = ITEM_ALL_IMAGES;
      plan.flash = Flash::Nor;
      if (!CheckItemFile(ctx, plan, imageSet, {kCheckLocation}, imageSet.sizeLimit, false)) {
        return false;
      }
      plan.sizes[ItemKey::Calset] = GetImageFileSize(plan.paths[ItemKey::Calset]);
      return !plan.options.withCalset ||
             CheckItemFile(ctx, plan, calset, {kCheckLocation}, calset.sizeLimit, false);
    case CHOICE_ALL_NOR_NAND:
      plan.item = ITEM_ALL_IMAGES;
      plan.flash = Flash::Nor;
      if (!CheckOwnRow(ctx, plan, imageSet)) return false;
      plan.sizes[ItemKey::Calset] = GetImageFileSize(plan.paths[ItemKey::Calset]);
      if (plan.options.withCalset && !CheckOwnRow(ctx, plan, calset)) return false;
      return CheckItemFile(ctx, plan, rsrc1,
                           {"Rscr file not existed", "Verify a path of Rscr file"}, rsrc1.sizeLimit,
                           false) &&
             CheckItemFile(ctx, plan, fileSystem, {kCheckLocation}, 0, false) &&
             CheckFileSystemFiles(ctx, plan.fileSystem);
    default:
      break;
  }
  const DownloadItemInfo* item = ItemByChoice(plan.options.choice);
  if (item == nullptr) return Refuse(ctx, {"Please select download item"});
  plan.item = item->code;
  plan.flash = item->flash;
  if (item->typedAddress) return CheckTypedAddressRow(ctx, plan, *item);
  return CheckOwnRow(ctx, plan, *item) &&
         (!item->population || CheckFileSystemFiles(ctx, plan.fileSystem));
}

// The worker procedure of a checked plan.
PlanProcedure ProcedureOf(const DownloadPlan& plan) {
  if (plan.options.choice == CHOICE_ALL_NOR_NAND) return NorNandThreadProc;
  return plan.flash == Flash::Nor ? NorItemThreadProc : NandItemThreadProc;
}

void CountDownloadPress(JobContext& ctx) {
  ++ctx.downloadCount;
  if (ctx.settings != nullptr)
    ctx.settings->SetInt(kSettingsSection, "m_nDownloadNum", ctx.downloadCount);
  ctx.view->SetField(ViewField::DownloadCount, std::to_string(ctx.downloadCount));
}

// The job's flash finds the other driver running on the phone.
bool NeedsDriverChange(const JobContext& ctx, Flash flash) {
  const uint8_t driver = ctx.driverState.load();
  return flash == Flash::Nor ? driver == DRIVER_NAND : driver == DRIVER_NOR;
}

// The units of one item's own job, counted from its flash address.
void SetItemUnits(JobContext& ctx, const DownloadItemInfo& item, const ItemWrite& write) {
  ctx.progress.unitsTotal.store(CountItemUnits(item, write.address, write.size));
  ctx.progress.unitsDone.store(0);
}

}  // namespace

std::optional<DownloadPlan> PlanDownload(JobContext& ctx) {
  DownloadPlan plan = PlanFromChoices(ctx);
  if (!CheckDownloadRow(ctx, plan)) return std::nullopt;
  return plan;
}

bool CheckFileSystemFiles(JobContext& ctx, const FileSystemFiles& files) {
  return !ctx.checkFileSystemFiles || ctx.checkFileSystemFiles(ctx, files);
}

bool CheckSectionImage(JobContext& ctx, const DownloadItemInfo& item, const std::string& path) {
  if (!IsSectionImage(item)) return true;
  const FileVerdict verdict = ExamineSectionImage(path);
  if (verdict.Ok()) return true;
  ctx.view->ShowAppMessage(FileNameOf(path) + ": " + FileFaultText(verdict));
  return false;
}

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

PressResult StartConnect(JobContext& ctx, JobRunner& runner) {
  if (ctx.view == nullptr || runner.IsRunning()) return PressResult::Refused;
  GuardView(ctx);
  ctx.view->EnterBusyState();
  if (ctx.cable == Cable::Uart) {
    ctx.linkMode = LINK_UART;
  } else if (ctx.cable == Cable::Usb) {
    ctx.linkMode = LINK_USB;
  } else {
    ctx.view->ShowMessage("Select a comm type by USB or by UART.\r\nTry again!!", "Failure");
    ctx.view->EnterDisconnectedState();
    return PressResult::Refused;
  }
  if (ctx.autoAllDownload != 0) return StartAutoAll(ctx, runner);
  const bool started = runner.Start([&ctx]() {
    ctx.BeginJob();
    LogConnecting(ctx);
    const ConnectStatus status = ConnectTarget(ctx);
    ShowConnectStatus(ctx, status);
    if (status == CONNECT_OK) return JobResult::Success();
    // The connect status is not a result code; the port error is the
    // nearest one for every way the handshake can fail.
    return JobResult::Failure(JobStep::Connect, RC_COM_PORT_ERROR);
  });
  return started ? PressResult::Started : PressResult::Refused;
}

PressResult StartDownload(JobContext& ctx, JobRunner& runner) {
  if (ctx.view == nullptr || runner.IsRunning()) return PressResult::Refused;
  GuardView(ctx);
  OperatorView& view = *ctx.view;
  view.EnterBusyState();
  ctx.progress.totalElapsedSeconds.store(0.0);

  // Port guard: without a port nothing can reach the phone. The window was
  // idle when DOWNLOAD could be pressed, so it goes back there.
  if (ctx.PortName().empty()) {
    view.ShowAppMessage("Select a COM port.\r\nTry again!!");
    CountDownloadPress(ctx);
    view.EnterIdleState();
    return PressResult::Refused;
  }

  std::optional<DownloadPlan> plan = PlanDownload(ctx);
  if (!plan) {
    view.EnterIdleState();
    return PressResult::Refused;
  }
  PlanProcedure procedure = ProcedureOf(*plan);
  ctx.downloadItem.store(plan->item);
  CountDownloadPress(ctx);

  // The driver change talks to the phone for several seconds, so it runs on
  // the worker ahead of the job instead of holding the window. The job owns
  // its plan.
  const bool changeDriver = NeedsDriverChange(ctx, plan->flash);
  return StartAfterDriverChange(ctx, runner, changeDriver,
                                [plan = std::move(*plan), procedure = std::move(procedure)](
                                    JobContext& job) { return procedure(job, plan); });
}

PressResult StartAfterDriverChange(JobContext& ctx, JobRunner& runner, bool changeDriver,
                                   std::function<JobResult(JobContext&)> procedure) {
  // The row pressed, as the driver change reads it.
  const int choice = ctx.downloadChoice;
  const bool started =
      runner.Start([&ctx, changeDriver, choice, procedure = std::move(procedure)]() {
        ctx.BeginJob();
        if (changeDriver) {
          ReconnectTarget(ctx, choice);
          ctx.driverState.store(DRIVER_NONE);
          if (ctx.cancel.IsRequested()) return JobResult{JobOutcome::Cancelled, {}, RC_OK};
        }
        return procedure(ctx);
      });
  return started ? PressResult::Started : PressResult::Refused;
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
  // A dump cut short kept what arrived so far: its job owned the file and
  // closed it on the way out, before the runner let go of it.
  if (view != nullptr) {
    // Logged twice, as the operator has always seen it.
    view->AppendLogColor(kCanceledText, LOG_RED);
    view->SetProgressPosition(0);
    view->AppendLogColor(" ", LOG_UNIT_COUNTER);
  }
  ctx.driverState.store(DRIVER_NONE);
  ctx.progress.percent.store(0);
  if (view != nullptr) view->EnterDisconnectedState();
  ctx.connected.store(false);
  runner.ClearCancelRequest();
}

PressResult Disconnect(JobContext& ctx, JobRunner& runner) {
  if (runner.IsRunning()) return PressResult::Refused;
  GuardView(ctx);
  const bool started = runner.Start([&ctx]() {
    ctx.BeginJob();
    DisconnectTarget(ctx);
    return JobResult::Success();
  });
  return started ? PressResult::Started : PressResult::Refused;
}

JobResult NorItemThreadProc(JobContext& ctx, const DownloadPlan& plan) {
  ctx.progress.percent.store(0);
  ctx.progress.unitsTotal.store(0);
  if (plan.item == ITEM_ALL_IMAGES) {
    const bool withCalset = plan.options.withCalset;
    ctx.progress.unitsTotal.store(plan.Units(ItemKey::ImageSet) +
                                  (withCalset ? plan.Units(ItemKey::Calset) : 0));
    ctx.progress.unitsDone.store(0);
    JobResult result =
        RunNorDownload(ctx, plan.Write(ItemKey::ImageSet), plan.options, SequenceRole::InSequence);
    if (!result.Succeeded()) return result;
    if (withCalset) {
      result =
          RunNorDownload(ctx, plan.Write(ItemKey::Calset), plan.options, SequenceRole::InSequence);
      if (!result.Succeeded()) return result;
    }
    FinishSequence(ctx);
    return result;
  }
  const DownloadItemInfo* item = ItemByCode(plan.item);
  if (item == nullptr || item->flash != Flash::Nor) {
    return JobResult::Failure(JobStep::NorDownload, RC_INVALID_ARGUMENT);
  }
  const ItemWrite write = plan.Write(item->key);
  SetItemUnits(ctx, *item, write);
  return RunNorDownload(ctx, write, plan.options, SequenceRole::Alone);
}

JobResult NandItemThreadProc(JobContext& ctx, const DownloadPlan& plan) {
  ctx.progress.percent.store(0);
  if (plan.item == ITEM_ALL_IMAGES) {
    ctx.progress.unitsTotal.store(plan.Units(ItemKey::FileSystem) + plan.Units(ItemKey::Rsrc1));
    ctx.progress.unitsDone.store(0);
    JobResult result =
        RunNandDownload(ctx, plan.Write(ItemKey::Rsrc1), plan.options, SequenceRole::InSequence);
    if (!result.Succeeded()) return result;
    platform::Pause(BETWEEN_NAND_ITEMS_MS, &ctx.cancel);
    result = RunNandDownload(ctx, plan.Write(ItemKey::FileSystem), plan.options,
                             SequenceRole::InSequence);
    if (!result.Succeeded()) return result;
    FinishSequence(ctx);
    return result;
  }
  const DownloadItemInfo* item = ItemByCode(plan.item);
  if (item == nullptr || item->flash != Flash::Nand) {
    return JobResult::Failure(JobStep::NandDownload, RC_INVALID_ARGUMENT);
  }
  const ItemWrite write = plan.Write(item->key);
  SetItemUnits(ctx, *item, write);
  return RunNandDownload(ctx, write, plan.options, SequenceRole::Alone);
}

}  // namespace qnv
