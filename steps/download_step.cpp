#include "steps/download_step.h"

#include <string>

#include "items/file_info.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "session/session.h"
#include "steps/step_frame.h"

namespace qnv {
namespace {

std::string ElapsedLine(bool nand, double seconds) {
  // The NAND step's line starts with one blank, the NOR step's with two.
  return StrPrintf(nand ? " ( Elapsed Time : %5.1fs)\n" : "  ( Elapsed Time : %5.1fs)\n", seconds);
}

// The NOR and NAND item steps on the shared step frame: the file boxes, the
// transfer, the reboot, the elapsed time and the end reports.
class DownloadStep {
 public:
  DownloadStep(Session& session, SequenceRole role, const DownloadStepItem& step)
      : session_(session),
        view_(*session.view),
        role_(role),
        step_(step),
        item_(*step.item),
        nand_(item_.flash == Flash::Nand) {}

  JobResult Run() {
    StepFrame frame;
    frame.step = item_.step;
    frame.driver = item_.flash;
    frame.header = item_.header;
    if (nand_) frame.cableAfterWorkPauseMs = NAND_UART_AFTER_TRANSFER_MS;
    frame.begin = [this] {
      startMs_ = platform::MonotonicMs();
      view_.EnterBusyState();
    };
    frame.linkStarting = [this] { startMs_ = platform::MonotonicMs(); };
    frame.work = [this](SerialLink& link) { return Write(link); };
    frame.afterSpeedBack = [this](SerialLink& link) { return AfterSpeedBack(link); };
    frame.finish = [this](const JobResult& result, StepEnd end) { return Finish(result, end); };
    return RunStepFrame(session_, frame);
  }

 private:
  // File boxes, the transfer and its verdict.
  ResultCode Write(SerialLink& link) {
    view_.SetField(ViewField::FileSize, std::to_string(step_.size) + " bytes");
    ShowFileChecksum(session_, step_.path);
    ShowFileName(session_, step_.path);
    view_.TransferStarted({FileNameOf(step_.path), step_.size, step_.address, step_.dataBytes});
    view_.AppendLog(step_.startLine);
    view_.AppendLog(std::string(95, '-') + "\n");

    const ResultCode written = step_.work(link);
    endMs_ = platform::MonotonicMs();
    view_.AppendLog("\n      Download");
    if (written != RC_OK) {
      view_.AppendLogColor("  Failed", LOG_RED);
      view_.ShowAppMessage(StrPrintf("Error flashing image set : %s\n", ResultCodeText(written)));
      return written;
    }
    view_.AppendLogColor("  Completed", LOG_BLUE);
    return RC_OK;
  }

  ResultCode AfterSpeedBack(SerialLink& link) {
    if (nand_) platform::Pause(NAND_AFTER_TRANSFER_MS, &session_.cancel);
    const bool reboot = step_.options.reboot &&
                        (nand_ ? item_.key == ItemKey::FileSystem : role_ == SequenceRole::Alone);
    if (!reboot) return RC_OK;
    const ResultCode restarted = RebootTarget(link);
    if (restarted != RC_OK) {
      // The original text names the speed change here as well.
      view_.ShowAppMessage(
          StrPrintf("Error  changing target baud rate : %s\n", ResultCodeText(restarted)));
    }
    return restarted;
  }

  // Elapsed time, end boxes and the window state after the step.
  JobResult Finish(const JobResult& result, StepEnd end) {
    if (end == StepEnd::SpeedRefused) {
      // Refused before any port work: no elapsed time, no end report.
      view_.EnterIdleState();
      return result;
    }
    if (endMs_ == 0) endMs_ = platform::MonotonicMs();
    const double seconds = static_cast<double>(endMs_ - startMs_) * 0.001;
    session_.progress.totalElapsedSeconds.store(session_.progress.totalElapsedSeconds.load() +
                                                seconds);
    view_.AppendLogColor(ElapsedLine(nand_, seconds), LOG_RED);

    const bool ok = result.Succeeded();
    const bool alone = role_ == SequenceRole::Alone;
    if (nand_) {
      if (alone && ok) view_.ShowMessage("Download Finished", "  NOTICE  ");
      if (item_.key == ItemKey::Rsrc1 || item_.key == ItemKey::FileSystem) view_.EnterIdleState();
      // A sequence goes on with the window busy.
      if (ok && (step_.options.choice == CHOICE_ALL_NAND ||
                 step_.options.choice == CHOICE_ALL_NOR_NAND)) {
        return result;
      }
    } else {
      if (!step_.options.autoAll || step_.options.reboot) {
        if (alone && ok) view_.ShowMessage("Download Finished", "  NOTICE  ");
        if (step_.options.reboot) view_.EnterDisconnectedState();
      }
      if (ok && step_.options.choice == CHOICE_ALL_NOR_NAND) return result;
    }
    view_.EnterIdleState();
    return result;
  }

  Session& session_;
  OperatorView& view_;
  const SequenceRole role_;
  const DownloadStepItem& step_;
  const DownloadItemInfo& item_;
  const bool nand_;
  uint64_t startMs_ = 0;
  uint64_t endMs_ = 0;
};

}  // namespace

JobResult RunDownloadStep(Session& session, SequenceRole role, const DownloadStepItem& step) {
  return DownloadStep(session, role, step).Run();
}

}  // namespace qnv
