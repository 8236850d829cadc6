#include "presses/erase_operations.h"

#include <functional>

#include "items/download_items.h"
#include "items/file_info.h"
#include "items/unit_counts.h"
#include "platform/text_format.h"
#include "presses/operations.h"
#include "presses/sequences.h"
#include "steps/bootloader_step.h"
#include "steps/connect_step.h"
#include "steps/erase_steps.h"
#include "steps/warning_dialogs.h"

namespace qnv {
namespace {

enum class DriverRule { None, Nor, Nand };

bool NeedsDriverChange(const JobContext& ctx, DriverRule rule) {
  const uint8_t driver = ctx.driverState.load();
  if (rule == DriverRule::Nor) return driver == DRIVER_NAND;
  if (rule == DriverRule::Nand) return driver == DRIVER_NOR;
  return false;
}

// On the worker: tells the running driver to give way when the job needs
// the other one.
void ChangeDriverFor(JobContext& ctx, DriverRule rule, int choice) {
  if (rule == DriverRule::None) return;
  DropOtherDriver(ctx, choice, rule == DriverRule::Nor ? DRIVER_NOR : DRIVER_NAND);
}

// Busy state, port guard, DownloadItem (0: unchanged), driver change and the
// job: the common part of the buttons after their warning.
PressResult StartButtonJob(JobContext& ctx, JobRunner& runner, uint8_t item, DriverRule rule,
                           std::function<JobResult(JobContext&)> procedure) {
  OperatorView& view = *ctx.view;
  view.EnterBusyState();
  // Without a port nothing can reach the phone; the window was idle when
  // the button could be pressed, so it goes back there.
  if (ctx.PortName().empty()) {
    view.ShowAppMessage("Select a COM port.\r\nTry again!!");
    view.EnterIdleState();
    return PressResult::Refused;
  }
  if (item != 0) ctx.downloadItem.store(item);
  const bool changeDriver = NeedsDriverChange(ctx, rule);
  return StartAfterDriverChange(ctx, runner, changeDriver, std::move(procedure));
}

bool CanPress(JobContext& ctx, const JobRunner& runner) {
  if (ctx.view == nullptr || runner.IsRunning()) return false;
  GuardView(ctx);
  return true;
}

using EraseProcedure = JobResult (*)(JobContext&, const ErasePlan&);

// The erase buttons: warning 131, unless a whole-phone job was started last.
// The job owns its plan.
PressResult PressErase(JobContext& ctx, JobRunner& runner, uint8_t item, DriverRule rule,
                       EraseProcedure procedure) {
  if (!CanPress(ctx, runner)) return PressResult::Refused;
  if (ctx.downloadItem.load() != ITEM_ALL_IMAGES && !ctx.view->ConfirmWarning(kEraseWarning)) {
    ctx.view->EnterIdleState();
    return PressResult::Declined;
  }
  const ErasePlan plan{item, ctx.autoAllDownload != 0};
  return StartButtonJob(ctx, runner, item, rule,
                        [plan, procedure](JobContext& job) { return procedure(job, plan); });
}

JobResult NandEraseThreadProc(JobContext& ctx, const ErasePlan& plan) {
  return RunNandEraseAll(ctx, plan);
}

JobResult NorEraseThreadProc(JobContext& ctx, const ErasePlan& plan) {
  ctx.progress.percent.store(0);
  ctx.progress.unitsDone.store(0);
  // One unit for either area.
  const bool bootloader = plan.item == ITEM_BOOTLOADER_ERASE;
  ctx.progress.unitsTotal.store(bootloader ? CountNorBlocks(0, 0x10000)
                                           : CountNorBlocks(0x20000, 0x20000));
  return RunNorAreaErase(ctx, plan.item);
}

// The files of the START checks, in table order: each measured into its
// size; when one is empty or unreadable, its two boxes. START checks the
// image named in the file boxes, not the population's copy of the path.
bool CheckStartFiles(JobContext& ctx, DownloadPlan& plan) {
  for (const ItemKey key : WholePhoneItems(CHOICE_NONE, plan.options.withCalset)) {
    const DownloadItemInfo& item = ItemInfo(key);
    plan.sizes[key] = GetImageFileSize(plan.paths[key]);
    if (plan.sizes[key] != 0) continue;
    ctx.view->ShowAppMessage(item.startMissing);
    ctx.view->ShowAppMessage(item.startVerify);
    return false;
  }
  // The whole-phone job erases the NAND flash first: the files the
  // population reads are checked before any of it.
  return CheckFileSystemFiles(ctx, plan.fileSystem);
}

}  // namespace

PressResult PressNandErase(JobContext& ctx, JobRunner& runner) {
  return PressErase(ctx, runner, ITEM_NAND_ERASE, DriverRule::Nand, NandEraseThreadProc);
}

PressResult PressBootloaderErase(JobContext& ctx, JobRunner& runner) {
  return PressErase(ctx, runner, ITEM_BOOTLOADER_ERASE, DriverRule::Nor, NorEraseThreadProc);
}

PressResult PressNorAllSectorsErase(JobContext& ctx, JobRunner& runner) {
  return PressErase(ctx, runner, ITEM_NOR_HVZ_ERASE, DriverRule::Nor, NorEraseThreadProc);
}

PressResult PressHvzFormat(JobContext& ctx, JobRunner& runner) {
  if (!CanPress(ctx, runner)) return PressResult::Refused;
  // The step asks first; the driver change follows the operator's "OK".
  // The row checked at the press, for the driver change.
  const int choice = ctx.downloadChoice;
  return StartButtonJob(ctx, runner, 0, DriverRule::None, [choice](JobContext& job) {
    return RunHvzFormat(job, [&job, choice] { ChangeDriverFor(job, DriverRule::Nand, choice); });
  });
}

PressResult PressRkdFormat(JobContext& ctx, JobRunner& runner) {
  if (!CanPress(ctx, runner)) return PressResult::Refused;
  // The row checked at the press, for the driver change.
  const int choice = ctx.downloadChoice;
  return StartButtonJob(ctx, runner, 0, DriverRule::None, [choice](JobContext& job) {
    return RunRkdFormat(job, [&job, choice] { ChangeDriverFor(job, DriverRule::Nand, choice); });
  });
}

PressResult PressBootloaderDownload(JobContext& ctx, JobRunner& runner) {
  if (!CanPress(ctx, runner)) return PressResult::Refused;
  if (!ctx.view->ConfirmWarning(kBootloaderNotice)) return PressResult::Declined;
  return StartButtonJob(ctx, runner, 0, DriverRule::None, [](JobContext& job) {
    const ResultCode rc = BootloaderDownload(job);
    return rc == RC_OK ? JobResult::Success() : JobResult::Failure(JobStep::BootloaderDownload, rc);
  });
}

PressResult PressCheckBadBlock(JobContext& ctx, JobRunner& runner) {
  if (!CanPress(ctx, runner)) return PressResult::Refused;
  // The button starts no check of its own: after the driver change the
  // window must be usable again rather than stay busy for good.
  return StartButtonJob(ctx, runner, 0, DriverRule::Nand, [](JobContext& job) {
    job.view->EnterIdleState();
    return JobResult::Success();
  });
}

PressResult StartAutoAll(JobContext& ctx, JobRunner& runner) {
  if (!CanPress(ctx, runner)) return PressResult::Refused;
  OperatorView& view = *ctx.view;
  DownloadPlan plan = PlanFromChoices(ctx);
  plan.item = ITEM_ALL_IMAGES;
  if (!CheckStartFiles(ctx, plan)) {
    view.SetStatusBox("  Connect", StatusBoxStyle::NandRed);
    view.EnterDisconnectedState();
    return PressResult::Refused;
  }
  LogConnecting(ctx);
  ctx.downloadItem.store(ITEM_ALL_IMAGES);
  const bool started = runner.Start([&ctx, plan = std::move(plan)] {
    ctx.BeginJob();
    return StartAllThreadProc(ctx, plan);
  });
  return started ? PressResult::Started : PressResult::Refused;
}

}  // namespace qnv
