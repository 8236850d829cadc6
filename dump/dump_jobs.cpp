#include "dump/dump_jobs.h"

#include <string>

#include "dump/dump_file.h"
#include "jobs/connect_step.h"
#include "jobs/download_items.h"
#include "jobs/driver_steps.h"
#include "jobs/job_context.h"
#include "jobs/job_link_guard.h"
#include "jobs/job_runner.h"
#include "jobs/plain_log_text.h"
#include "jobs/port_notices.h"
#include "jobs/port_open_hint.h"
#include "jobs/progress_callbacks.h"
#include "jobs/step_line.h"
#include "jobs/unit_counts.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "link/transfer.h"
#include "platform/clock.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

// What tells the two jobs apart.
struct DumpJobInfo {
  DumpKind kind;
  uint8_t item;
  uint8_t driverNeeded;
  uint8_t driverDropped;
  uint32_t readCommand;
  const char* header;
  const char* completion;
  JobStep step;
};

constexpr DumpJobInfo kNorDump{DumpKind::Nor,   ITEM_NOR_DUMP,   DRIVER_NOR,
                               DRIVER_NAND,     FC_NorRead,      "\n  * NOR Flash DUMP",
                               "DUMP complete", JobStep::NorDump};
constexpr DumpJobInfo kNandDump{DumpKind::Nand,  ITEM_NAND_DUMP,   DRIVER_NAND,
                                DRIVER_NOR,      FC_NandRead,      "\n  * NAND Flash DUMP",
                                "DUMP Complete", JobStep::NandDump};
constexpr const char* kEraseHeader = "\n  * NAND Flash partial erase";

class DumpJob {
 public:
  DumpJob(JobContext& ctx, DumpPrompts& prompts, const DumpJobInfo& info)
      : ctx_(ctx), view_(*ctx.view), prompts_(prompts), info_(info) {}

  JobResult Run() {
    if (!prompts_.AskArea(info_.kind, &area_)) return Refused();
    if (info_.kind == DumpKind::Nor) area_.erase = false;  // the NOR dialog's box does nothing
    if (ctx_.cancel.IsRequested()) return Cancelled();
    if (!DumpAreaValid(info_.kind, area_.from, area_.to)) {
      view_.ShowMessage("Dump range invalid", "Error");
      return Refused();
    }
    const uint32_t length = area_.to - area_.from;
    ctx_.unitsTotal.store(info_.kind == DumpKind::Nor ? CountNorBlocks(area_.from, length)
                                                      : CountNandBlocks(area_.from, length));
    ctx_.dumpCursor.store(area_.from);

    const std::string proposed = ProposedDumpName(info_.kind, area_.from, area_.to);
    std::string path;
    if (!prompts_.AskSavePath(proposed, &path)) {
      if (ctx_.cancel.IsRequested()) return Cancelled();
      view_.ShowMessage("File select canceled", "Error");
      return Refused();
    }
    view_.SetControlText(IDC_FILENAME, proposed);

    DumpFile file(ctx_, path);
    if (!area_.erase && !file.Create()) {
      LogFileFailure("Dump file not created", file.Failure());
      view_.ShowAppMessage("Internal Error! (file creation)");
      view_.EnterIdleState();
      return JobResult::Failure(Step(), RC_FILE_CREATE_ERROR);
    }

    JobResult result;
    {
      JobLinkGuard linkGuard(ctx_);
      result = Work(file);
    }
    if (!area_.erase && !result.Succeeded()) KeepPartial(file);
    if (result.Succeeded()) view_.ShowMessage(info_.completion, "NOTICE");
    view_.EnterIdleState();
    view_.SetControlEnabled(IDC_CANCEL, true);
    return result;
  }

 private:
  JobStep Step() const { return area_.erase ? JobStep::NandPartialErase : info_.step; }
  JobResult Fail(ResultCode code) const { return JobResult::Failure(Step(), code); }
  JobResult Refused() const {
    view_.EnterIdleState();
    return JobResult::Refusal();
  }
  static JobResult Cancelled() { return {JobOutcome::Cancelled, {}, RC_OK}; }

  // Driver, job link, speed switch, the transfer, speed back.
  JobResult Work(DumpFile& file) {
    if (ctx_.driverState.load() == info_.driverDropped) {
      ReconnectTarget(ctx_, ctx_.downloadChoice);
      ctx_.driverState.store(DRIVER_NONE);
    }
    const bool uart = ctx_.linkMode == LINK_UART;
    if (uart && ctx_.driverState.load() != info_.driverNeeded) {
      const bool loaded =
          info_.kind == DumpKind::Nor ? NorDriverDownload(ctx_) : NandDriverDownload(ctx_);
      if (!loaded) {
        return JobResult::Failure(
            info_.kind == DumpKind::Nor ? JobStep::NorDriverDownload : JobStep::NandDriverDownload,
            RC_ERROR);
      }
    }
    view_.AppendLogColor(area_.erase ? kEraseHeader : info_.header, LOG_RED);

    const BaudCode initialSpeed = BaudCodeFromSpeedIndex(0);
    const BaudCode chosenSpeed = ctx_.ChosenBaudCode();
    if (initialSpeed == 0 || chosenSpeed == 0) {
      view_.ShowAppMessage("BaudRate Error");
      return Fail(RC_INVALID_VALUE);
    }

    {
      StepLine open(view_, "\n    Open Comport\t\t\t\t> > > ", kVerdictInline);
      ctx_.jobLink = LinkCreate(ctx_.PortName(), uart ? initialSpeed : chosenSpeed, &ctx_.cancel);
      open.Close(ctx_.jobLink != nullptr);
      if (!ctx_.jobLink) {
        ShowPortOpenHint(view_);
        return Fail(RC_COM_PORT_ERROR);
      }
    }
    SerialLink& link = *ctx_.jobLink;
    WatchPortLoss(ctx_, link);
    WarnIfSlowAdapter(ctx_, link);
    if (uart) {
      if (chosenSpeed != initialSpeed) view_.AppendLog("\n    Set Target Phone BaudRate\t\t> > > ");
      // Sent at 115K too: the driver expects the command either way.
      if (const ResultCode rc = SetTargetBaudRate(link, chosenSpeed, true); rc != RC_OK) {
        view_.AppendLogColor("FAIL\n", LOG_RED);
        return Fail(rc);
      }
      view_.AppendLogColor("OK", LOG_BLUE);
      (void)LinkSetSpeed(link, chosenSpeed);  // a refusal shows up in the transfer
    }

    platform::Pause(DUMP_START_PAUSE_MS, &ctx_.cancel);
    view_.AppendLog(area_.erase ? "\n    Now Partial erase start!!\n" : "\n    Now DUMP start!!\n");
    view_.AppendLog(std::string(95, '-') + "\n");

    const uint32_t bytes = area_.to - area_.from + 1;
    const ResultCode rc = area_.erase
                              ? NandPartialErase(link, area_.from, bytes)
                              : FlashReadBack(ctx_.linkMode, link, info_.readCommand, area_.from,
                                              bytes, DumpBlockCallBack(ctx_), file.Sink());
    if (rc != RC_OK) {
      view_.AppendLogColor("\r\n\r\n -  Fail!!!!!!!!", LOG_RED);
      if (rc == RC_FILE_WRITE_ERROR) LogFileFailure("Dump file not written", file.Failure());
      view_.ShowAppMessage(StrPrintf("Error flashing erase : %s\n", ResultCodeText(rc)));
      return Fail(rc);
    }

    if (uart) {
      if (info_.kind == DumpKind::Nand) platform::Pause(NAND_UART_AFTER_TRANSFER_MS, &ctx_.cancel);
      if (chosenSpeed != initialSpeed) {
        if (const ResultCode back = SetTargetBaudRate(link, initialSpeed, false); back != RC_OK) {
          view_.ShowAppMessage(
              StrPrintf("Error  changing target baud rate : %s\n", ResultCodeText(back)));
          return Fail(back);
        }
        (void)LinkSetSpeed(link, initialSpeed);
      }
    }
    // Only a dump that reached the disk takes the chosen name.
    if (!area_.erase && !file.Commit()) {
      view_.AppendLogColor("\r\n\r\n -  Fail!!!!!!!!", LOG_RED);
      LogFileFailure("Dump file not written", file.Failure());
      view_.ShowAppMessage(
          StrPrintf("Error flashing erase : %s\n", ResultCodeText(RC_FILE_WRITE_ERROR)));
      return Fail(RC_FILE_WRITE_ERROR);
    }
    view_.AppendLog("\n\n      DUMP");
    view_.AppendLogColor("  Completed!!!\n", LOG_BLUE);
    ctx_.driverState.store(info_.driverNeeded);
    return JobResult::Success();
  }

  // What arrived stays under "<chosen>.partial"; the log says how much. A
  // job that failed before any block arrived leaves no file.
  void KeepPartial(DumpFile& file) {
    const uint64_t kept = file.KeepPartial();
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
  const DumpJobInfo& info_;
  DumpArea area_;
};

PressResult StartDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts,
                      const DumpJobInfo& info) {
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
  const bool started = runner.Start([&ctx, &prompts, &info]() {
    ctx.BeginJob();
    ctx.jobPercent.store(0);
    ctx.unitsDone.store(0);
    return DumpJob(ctx, prompts, info).Run();
  });
  return started ? PressResult::Started : PressResult::Refused;
}

}  // namespace

JobResult RunNorDump(JobContext& ctx, DumpPrompts& prompts) {
  return DumpJob(ctx, prompts, kNorDump).Run();
}

JobResult RunNandDump(JobContext& ctx, DumpPrompts& prompts) {
  return DumpJob(ctx, prompts, kNandDump).Run();
}

PressResult StartNorDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts) {
  return StartDump(ctx, runner, prompts, kNorDump);
}

PressResult StartNandDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts) {
  return StartDump(ctx, runner, prompts, kNandDump);
}

}  // namespace qnv
