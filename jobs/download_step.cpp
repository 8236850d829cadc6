/*
 * Runs the frame shared by the NOR and NAND item steps; callers supply only the work done on the
 * open link. Run loads the flash driver over UART when needed and checks the speed list. Transfer
 * then opens the job link, switches speed, fills the file boxes, calls the work, switches back and
 * may reboot. JobLinkGuard releases the link on every exit from Transfer, before Finish adds the
 * elapsed time to the job total and sets the window state.
 */
#include "jobs/download_step.h"

#include <string>

#include "jobs/driver_steps.h"
#include "jobs/file_info.h"
#include "jobs/job_context.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

std::string ElapsedLine(bool nand, double seconds) {
  // The NAND step's line starts with one blank, the NOR step's with two.
  return StrPrintf(nand ? " ( Elapsed Time : %5.1fs)\n" : "  ( Elapsed Time : %5.1fs)\n", seconds);
}

// Only UART links ever need a driver download. Example: a NAND step over UART with DRIVER_NOR or
// no driver loaded returns true.
bool NeedsDriver(const JobContext& ctx, bool nand) {
  if (ctx.linkMode != LINK_UART) return false;
  const uint8_t driver = ctx.driverState.load();
  return nand ? driver != DRIVER_NAND : driver != DRIVER_NOR;
}

// The step's job link: released (with its pause) however the step leaves.
class JobLinkGuard {
 public:
  explicit JobLinkGuard(JobContext& ctx) : ctx_(ctx) {}
  // The link is moved out of the context, so ctx.jobLink is empty after the step whichever return
  // Transfer took.
  ~JobLinkGuard() {
    if (ctx_.jobLink) LinkRelease(std::move(ctx_.jobLink));
  }
  JobLinkGuard(const JobLinkGuard&) = delete;
  JobLinkGuard& operator=(const JobLinkGuard&) = delete;

 private:
  JobContext& ctx_;
};

class DownloadStep {
 public:
  // Only references are kept, so step and *step.item must outlive the step; step.item must not be
  // null.
  DownloadStep(JobContext& ctx, SequenceRole role, const DownloadStepItem& step)
      : ctx_(ctx),
        view_(*ctx.view),
        role_(role),
        step_(step),
        item_(*step.item),
        nand_(item_.flash == Flash::Nand),
        uart_(ctx.linkMode == LINK_UART) {}

  JobResult Run() {
    // Taken here so a failed driver load still reports an elapsed time; Transfer takes it again so
    // a normal step times only the link work.
    startMs_ = platform::MonotonicMs();
    view_.EnterBusyState();
    if (NeedsDriver(ctx_, nand_)) {
      const bool loaded = nand_ ? NandDriverDownload(ctx_) : NorDriverDownload(ctx_);
      if (!loaded) {
        return Finish(JobResult::Failure(
            nand_ ? "NAND Flash Driver Download" : "NOR Flash Driver Download", RC_ERROR));
      }
    }
    view_.AppendLogColor(item_.header, LOG_RED);

    // Index 0 of the speed list is the speed a UART port opens with; a zero code from either
    // lookup stops the step before the port is touched.
    const BaudCode initialSpeed = BaudCodeFromSpeedIndex(0);
    const BaudCode chosenSpeed = ctx_.ChosenBaudCode();
    if (initialSpeed == 0 || chosenSpeed == 0) {
      // Refused before any port work: no elapsed time, no end report.
      view_.ShowAppMessage("BaudRate Error");
      view_.EnterIdleState();
      return JobResult::Failure(item_.stepName, RC_INVALID_VALUE);
    }

    JobResult result;
    {
      JobLinkGuard linkGuard(ctx_);  // the link goes before the elapsed time is taken
      result = Transfer(initialSpeed, chosenSpeed);
    }
    return Finish(result);
  }

 private:
  JobResult Fail(ResultCode code) { return JobResult::Failure(item_.stepName, code); }

  // Open, speed up, write, speed down, reboot: the part that needs the link.
  JobResult Transfer(BaudCode initialSpeed, BaudCode chosenSpeed) {
    startMs_ = platform::MonotonicMs();
    view_.AppendLog("\n    Open Comport\t\t\t\t> > > ");
    if (uart_) platform::Pause(STEP_OPEN_PAUSE_MS, &ctx_.cancel);
    // Over UART the port opens at the initial speed and switches after the command; over USB it
    // opens directly at the chosen speed.
    ctx_.jobLink = LinkCreate(ctx_.PortName(), uart_ ? initialSpeed : chosenSpeed, &ctx_.cancel);
    if (!ctx_.jobLink) {
      view_.AppendLogColor("FAIL", LOG_RED);
      return Fail(RC_COM_PORT_ERROR);
    }
    view_.AppendLogColor("OK", LOG_BLUE);
    SerialLink& link = *ctx_.jobLink;

    if (uart_) {
      if (chosenSpeed != initialSpeed) view_.AppendLog("\n    Set Target Phone BaudRate\t\t> > > ");
      // Sent at 115K too: the loader expects the command either way.
      if (const ResultCode rc = SetTargetBaudRate(link, chosenSpeed, true); rc != RC_OK) {
        view_.AppendLogColor("FAIL\n", LOG_RED);
        return Fail(rc);
      }
      view_.AppendLogColor("OK", LOG_BLUE);
      // The port follows the phone; a refusal shows up in the transfer.
      (void)LinkSetSpeed(link, chosenSpeed);
    }

    view_.SetControlText(IDC_FILE_SIZE, std::to_string(step_.size) + " bytes");
    ShowFileChecksum(ctx_, step_.path);
    ShowFileName(ctx_, step_.path);
    view_.TransferStarted({FileNameOf(step_.path), step_.size});
    view_.AppendLog(step_.startLine);
    view_.AppendLog(std::string(95, '-') + "\n");

    const ResultCode written = step_.work(link);
    // Taken right after the work, so the speed change back, the NAND pauses and the reboot do not
    // count toward the elapsed time.
    endMs_ = platform::MonotonicMs();
    view_.AppendLog("\n      Download");
    if (written != RC_OK) {
      view_.AppendLogColor("  Failed", LOG_RED);
      view_.ShowAppMessage(StrPrintf("Error flashing image set : %s\n", ResultCodeText(written)));
      return Fail(written);
    }
    view_.AppendLogColor("  Completed", LOG_BLUE);

    if (nand_ && uart_) platform::Pause(NAND_UART_AFTER_TRANSFER_MS, &ctx_.cancel);
    if (uart_ && chosenSpeed != initialSpeed) {
      if (const ResultCode back = SetTargetBaudRate(link, initialSpeed, false); back != RC_OK) {
        view_.ShowAppMessage(
            StrPrintf("Error  changing target baud rate : %s\n", ResultCodeText(back)));
        return Fail(back);
      }
      (void)LinkSetSpeed(link, initialSpeed);  // as above
    }
    if (nand_) platform::Pause(NAND_AFTER_TRANSFER_MS, &ctx_.cancel);

    // Reboot needs the option on; NAND then reboots only after the file-system item, and NOR only
    // when its role is Alone, so a NOR sequence step never reboots.
    const bool reboot = ctx_.rebootOption != 0 &&
                        (nand_ ? item_.code == ITEM_FILE_SYSTEM : role_ == SequenceRole::Alone);
    if (reboot) {
      if (const ResultCode restarted = RebootTarget(link); restarted != RC_OK) {
        // The original text names the speed change here as well.
        view_.ShowAppMessage(
            StrPrintf("Error  changing target baud rate : %s\n", ResultCodeText(restarted)));
        return Fail(restarted);
      }
    }
    return JobResult::Success();
  }

  // Elapsed time, end boxes and the window state after the step.
  JobResult Finish(JobResult result) {
    // Still zero when the step ended before the work returned, such as a failed driver load or
    // port open; the time then runs to now.
    if (endMs_ == 0) endMs_ = platform::MonotonicMs();
    const double seconds = static_cast<double>(endMs_ - startMs_) * 0.001;
    // The total sums every step of one job; StartDownload resets it to zero on each press.
    ctx_.totalElapsedSeconds.store(ctx_.totalElapsedSeconds.load() + seconds);
    view_.AppendLogColor(ElapsedLine(nand_, seconds), LOG_RED);

    const bool ok = result.Succeeded();
    const bool alone = role_ == SequenceRole::Alone;
    // For NAND, the Rsrc1 and file-system steps go idle at once; a success under All NAND or
    // NOR+NAND then skips the final idle below.
    if (nand_) {
      if (alone && ok) view_.ShowMessage("Download Finished", "  NOTICE  ");
      if (item_.code == ITEM_RSRC1 || item_.code == ITEM_FILE_SYSTEM) view_.EnterIdleState();
      // A sequence goes on with the window busy.
      if (ok &&
          (ctx_.downloadChoice == CHOICE_ALL_NAND || ctx_.downloadChoice == CHOICE_ALL_NOR_NAND)) {
        return result;
      }
    } else {
      // For NOR, the notice and disconnected state come only when auto-all is off or reboot is on;
      // a NOR+NAND success stays busy for the NAND part.
      if (ctx_.autoAllDownload == 0 || ctx_.rebootOption != 0) {
        if (alone && ok) view_.ShowMessage("Download Finished", "  NOTICE  ");
        if (ctx_.rebootOption != 0) view_.EnterDisconnectedState();
      }
      if (ok && ctx_.downloadChoice == CHOICE_ALL_NOR_NAND) return result;
    }
    view_.EnterIdleState();
    return result;
  }

  JobContext& ctx_;
  OperatorView& view_;
  const SequenceRole role_;
  const DownloadStepItem& step_;
  const DownloadItemInfo& item_;
  const bool nand_;
  const bool uart_;
  uint64_t startMs_ = 0;
  uint64_t endMs_ = 0;
};

}  // namespace

JobResult RunDownloadStep(JobContext& ctx, SequenceRole role, const DownloadStepItem& step) {
  return DownloadStep(ctx, role, step).Run();
}

}  // namespace qnv
