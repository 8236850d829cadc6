/*
 * Runs the NOR and NAND dump jobs on the worker thread. StartDump checks the view, the runner and
 * the port, records the item, and hands the runner a job built from a DumpPlan taken at the press.
 * DumpJob::Run asks for the area, checks it, sets the progress counters, asks for the save path
 * and creates the work file. It then hands a StepFrame to RunStepFrame: begin drops the other
 * driver, work reads back or erases, afterSpeedBack commits the file, and finish keeps a partial
 * file and returns the window to idle. A NAND area flagged erase writes no file.
 */
#include "dump/dump_jobs.h"

#include <string>

#include "dump/dump_file.h"
#include "items/download_items.h"
#include "items/job_context.h"
#include "items/unit_counts.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "link/transfer.h"
#include "platform/text_format.h"
#include "session/job_runner.h"
#include "session/plain_log_text.h"
#include "steps/connect_step.h"
#include "steps/progress_callbacks.h"
#include "steps/step_frame.h"

namespace qnv {
namespace {

// What tells the two jobs apart.
struct DumpJobInfo {
  DumpKind kind;
  uint8_t item;
  uint8_t driverNeeded;
  uint32_t readCommand;
  const char* header;
  const char* completion;
  JobStep step;
};

constexpr DumpJobInfo kNorDump{DumpKind::Nor,          ITEM_NOR_DUMP,   DRIVER_NOR,      FC_NorRead,
                               "\n  * NOR Flash DUMP", "DUMP complete", JobStep::NorDump};
constexpr DumpJobInfo kNandDump{DumpKind::Nand,   ITEM_NAND_DUMP,          DRIVER_NAND,
                                FC_NandRead,      "\n  * NAND Flash DUMP", "DUMP Complete",
                                JobStep::NandDump};
// Used in place of info_.header whenever area_.erase is set.
constexpr const char* kEraseHeader = "\n  * NAND Flash partial erase";

class DumpJob {
 public:
  DumpJob(JobContext& ctx, DumpPrompts& prompts, const DumpPlan& plan)
      : ctx_(ctx),
        view_(*ctx.view),
        prompts_(prompts),
        plan_(plan),
        info_(plan.kind == DumpKind::Nor ? kNorDump : kNandDump) {}

  JobResult Run() {
    if (!prompts_.AskArea(info_.kind, &area_)) return Refused();
    if (info_.kind == DumpKind::Nor) area_.erase = false;  // the NOR dialog's box does nothing
    if (ctx_.cancel.IsRequested()) return Cancelled();
    if (!DumpAreaValid(info_.kind, area_.from, area_.to)) {
      view_.ShowMessage("Dump range invalid", "Error");
      return Refused();
    }
    // TO is the last byte, so this is one less than the byte count used in Transfer: FROM 0x1000
    // and TO 0x1FFF give 0xFFF here.
    const uint32_t length = area_.to - area_.from;
    ctx_.progress.unitsTotal.store(info_.kind == DumpKind::Nor
                                       ? CountNorBlocks(area_.from, length)
                                       : CountNandBlocks(area_.from, length));
    ctx_.progress.dumpCursor.store(area_.from);

    const std::string proposed = ProposedDumpName(info_.kind, area_.from, area_.to);
    std::string path;
    if (!prompts_.AskSavePath(proposed, &path)) {
      // A cancel that arrived while the save dialog was open ends the job as Cancelled, not as a
      // refusal with a message box.
      if (ctx_.cancel.IsRequested()) return Cancelled();
      view_.ShowMessage("File select canceled", "Error");
      return Refused();
    }
    // The field shows the proposed name, even when the operator chose another path.
    view_.SetField(ViewField::FileName, proposed);

    DumpFile file(path);
    // An erase never creates the work file; Complete and Finish also test area_.erase, so they
    // never touch it.
    if (!area_.erase && !file.Create()) {
      LogFileFailure("Dump file not created", file.Failure());
      view_.ShowAppMessage("Internal Error! (file creation)");
      view_.EnterIdleState();
      return JobResult::Failure(Step(), RC_FILE_CREATE_ERROR);
    }

    // The frame's callbacks hold references to `file` and to this job, which both live only until
    // Run returns.
    return RunStepFrame(ctx_, Frame(file));
  }

 private:
  // A NAND erase reports as NandPartialErase; every other run reports as the kind's dump step.
  JobStep Step() const { return area_.erase ? JobStep::NandPartialErase : info_.step; }
  JobResult Refused() const {
    view_.EnterIdleState();
    return JobResult::Refusal();
  }
  // A cancel carries no step and RC_OK.
  static JobResult Cancelled() { return {JobOutcome::Cancelled, {}, RC_OK}; }

  // The job on the shared step frame: it opens the port at once, pauses
  // before the transfer, and after a NAND transfer over the cable.
  StepFrame Frame(DumpFile& file) {
    StepFrame frame;
    frame.step = Step();
    frame.driver = info_.kind == DumpKind::Nor ? Flash::Nor : Flash::Nand;
    frame.header = area_.erase ? kEraseHeader : info_.header;
    frame.pauseBeforeCableOpen = false;
    frame.beforeWorkPauseMs = DUMP_START_PAUSE_MS;
    if (info_.kind == DumpKind::Nand) frame.cableAfterWorkPauseMs = NAND_UART_AFTER_TRANSFER_MS;
    // Uses the item-group row captured at the press, not the one current when the job runs.
    frame.begin = [this] { DropOtherDriver(ctx_, plan_.choice, info_.driverNeeded); };
    frame.work = [this, &file](SerialLink& link) { return Transfer(link, file); };
    frame.afterSpeedBack = [this, &file](SerialLink&) { return Complete(file); };
    frame.finish = [this, &file](const JobResult& result, StepEnd) { return Finish(result, file); };
    return frame;
  }

  // The read-back into the file, or the partial erase.
  ResultCode Transfer(SerialLink& link, DumpFile& file) {
    view_.AppendLog(area_.erase ? "\n    Now Partial erase start!!\n" : "\n    Now DUMP start!!\n");
    view_.AppendLog(std::string(95, '-') + "\n");

    // TO is inclusive: FROM 0x1000 and TO 0x1FFF read 0x1000 bytes.
    const uint32_t bytes = area_.to - area_.from + 1;
    const ResultCode rc = area_.erase
                              ? NandPartialErase(link, area_.from, bytes)
                              : FlashReadBack(ctx_.linkMode, link, info_.readCommand, area_.from,
                                              bytes, DumpBlockCallBack(ctx_), file.Sink());
    if (rc != RC_OK) {
      view_.AppendLogColor("\r\n\r\n -  Fail!!!!!!!!", LOG_RED);
      // Only a write error logs the path and the system reason that the sink stored in the file's
      // failure.
      if (rc == RC_FILE_WRITE_ERROR) LogFileFailure("Dump file not written", file.Failure());
      view_.ShowAppMessage(StrPrintf("Error flashing erase : %s\n", ResultCodeText(rc)));
    }
    return rc;
  }

  // After the speed went back: only a dump that reached the disk takes the
  // chosen name.
  ResultCode Complete(DumpFile& file) {
    // Commit runs only after the speed went back. A failed flush or rename returns
    // RC_FILE_WRITE_ERROR and leaves the work file in place for Finish.
    if (!area_.erase && !file.Commit()) {
      view_.AppendLogColor("\r\n\r\n -  Fail!!!!!!!!", LOG_RED);
      LogFileFailure("Dump file not written", file.Failure());
      view_.ShowAppMessage(
          StrPrintf("Error flashing erase : %s\n", ResultCodeText(RC_FILE_WRITE_ERROR)));
      return RC_FILE_WRITE_ERROR;
    }
    view_.AppendLog("\n\n      DUMP");
    view_.AppendLogColor("  Completed!!!\n", LOG_BLUE);
    // Records the driver that the job needed as the one now loaded; this happens only on the
    // success path.
    ctx_.driverState.store(info_.driverNeeded);
    return RC_OK;
  }

  // Once the link is released: what a failed dump leaves, the box, the
  // window state.
  JobResult Finish(const JobResult& result, DumpFile& file) {
    // Only a failed read-back has a work file to keep; an erase has none.
    if (!area_.erase && !result.Succeeded()) KeepPartial(file);
    if (result.Succeeded()) view_.ShowMessage(info_.completion, "NOTICE");
    view_.EnterIdleState();
    view_.SetCancelEnabled(true);
    return result;
  }

  // What arrived stays under "<chosen>.partial"; the log says how much. A
  // job that failed before any block arrived leaves no file.
  void KeepPartial(DumpFile& file) {
    const uint64_t kept = file.KeepPartial();
    // Nothing reached the file, so the already-closed work file is removed; Discard's Close does
    // nothing here.
    if (kept == 0) {
      file.Discard();
      return;
    }
    view_.AppendLogColor(
        StrPrintf("\n    Partial dump kept : %s (%llu bytes)\n",
                  VisibleName(file.WorkPath()).c_str(), static_cast<unsigned long long>(kept)),
        LOG_RED);
  }

  // The file and the system's reason, beside the fixed box texts that name
  // neither.
  void LogFileFailure(const char* what, const platform::WriteFailure& failure) {
    view_.AppendLogColor(StrPrintf("\n    %s : %s : %s\n", what, VisibleName(failure.path).c_str(),
                                   failure.reason.c_str()),
                         LOG_RED);
  }

  JobContext& ctx_;
  OperatorView& view_;
  DumpPrompts& prompts_;
  const DumpPlan plan_;
  const DumpJobInfo& info_;
  DumpArea area_;
};

PressResult StartDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts, DumpKind kind) {
  const DumpJobInfo& info = kind == DumpKind::Nor ? kNorDump : kNandDump;
  // A press without a view or while a job runs is refused before the window turns busy.
  if (ctx.view == nullptr || runner.IsRunning()) return PressResult::Refused;
  if (ctx.view != &ctx.cancellableView) AttachOperatorView(ctx, *ctx.view);
  ctx.view->EnterBusyState();
  // Port guard: without a port nothing can reach the phone.
  if (ctx.PortName().empty()) {
    ctx.view->ShowAppMessage("Select a COM port.\r\nTry again!!");
    ctx.view->EnterIdleState();
    return PressResult::Refused;
  }
  ctx.downloadItem.store(info.item);
  // The init-capture reads downloadChoice on the pressing thread, so a later change of the item
  // group does not reach this job.
  const bool started = runner.Start([&ctx, &prompts, plan = PlanDump(ctx, kind)]() {
    // The counters are reset on the worker before the job asks anything, so no count from the
    // previous job is shown.
    ctx.BeginJob();
    ctx.progress.percent.store(0);
    ctx.progress.unitsDone.store(0);
    return DumpJob(ctx, prompts, plan).Run();
  });
  return started ? PressResult::Started : PressResult::Refused;
}

}  // namespace

DumpPlan PlanDump(const JobContext& ctx, DumpKind kind) {
  return DumpPlan{.kind = kind, .choice = ctx.downloadChoice};
}

PressResult StartNorDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts) {
  return StartDump(ctx, runner, prompts, DumpKind::Nor);
}

PressResult StartNandDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts) {
  return StartDump(ctx, runner, prompts, DumpKind::Nand);
}

}  // namespace qnv
