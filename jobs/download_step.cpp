#include "jobs/download_step.h"

#include <cstdio>
#include <string>

#include "jobs/download_items.h"
#include "jobs/driver_steps.h"
#include "jobs/file_info.h"
#include "jobs/job_context.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "platform/cancel.h"
#include "platform/clock.h"

namespace qnv {
namespace {

std::string ElapsedLine(bool nand, double seconds) {
  char text[64];
  // The NAND step's line starts with one blank, the NOR step's with two.
  std::snprintf(text, sizeof text,
                nand ? " ( Elapsed Time : %5.1fs)\n" : "  ( Elapsed Time : %5.1fs)\n", seconds);
  return text;
}

std::string WithCode(const char* format, ResultCode code) {
  char text[256];
  std::snprintf(text, sizeof text, format, ResultCodeText(code));
  return text;
}

bool NeedsDriver(const JobContext& ctx, bool nand) {
  if (ctx.linkMode != LINK_UART) return false;
  const uint8_t driver = DriverState.load();
  return nand ? driver != DRIVER_NAND : driver != DRIVER_NOR;
}

}  // namespace

bool RunDownloadStep(JobContext& ctx, uint8_t item, int sequenceRole,
                     const DownloadStepItem& step) {
  OperatorView& view = *ctx.view;
  const bool uart = ctx.linkMode == LINK_UART;
  // A step that fails before its transfer measures from its start (or from
  // the opening of its link, once reached) to the failure.
  uint64_t startMs = platform::MonotonicMs();
  uint64_t endMs = 0;

  view.EnterBusyState();
  const std::string portName = ctx.PortName();

  bool ok = false;
  bool allOk = false;  // every operation from the transfer on succeeded
  bool linkOpened = false;
  do {
    if (NeedsDriver(ctx, step.nand)) {
      const bool loaded = step.nand ? NandDriverDownload(ctx) : NorDriverDownload(ctx);
      if (!loaded) break;
    }
    view.AppendLogColor(step.header, LOG_RED);

    const BaudCode initialSpeed = BaudCodeFromSpeedIndex(0);
    const BaudCode chosenSpeed = ctx.ChosenBaudCode();
    if (initialSpeed == 0 || chosenSpeed == 0) {
      view.ShowAppMessage("BaudRate Error");
      view.EnterIdleState();
      return false;
    }

    startMs = platform::MonotonicMs();
    view.AppendLog("\n    Open Comport\t\t\t\t> > > ");
    if (uart) platform::Pause(STEP_OPEN_PAUSE_MS);
    ctx.jobLink = LinkCreate(portName, uart ? initialSpeed : chosenSpeed);
    if (!ctx.jobLink) {
      view.AppendLogColor("FAIL", LOG_RED);
      break;
    }
    linkOpened = true;
    view.AppendLogColor("OK", LOG_BLUE);
    SerialLink& link = *ctx.jobLink;

    if (uart) {
      if (chosenSpeed != initialSpeed) view.AppendLog("\n    Set Target Phone BaudRate\t\t> > > ");
      // Sent at 115K too: the loader expects the command either way.
      if (SetTargetBaudRate(link, chosenSpeed, true) != RC_OK) {
        view.AppendLogColor("FAIL\n", LOG_RED);
        break;
      }
      view.AppendLogColor("OK", LOG_BLUE);
      LinkSetSpeed(link, chosenSpeed);
    }

    view.SetControlText(IDC_FILE_SIZE, std::to_string(step.size) + " bytes");
    ShowFileChecksum(ctx, step.path);
    ShowFileName(ctx, step.path);
    view.AppendLog(step.startLine);
    view.AppendLog(std::string(95, '-') + "\n");

    const ResultCode result = step.work(link);
    endMs = platform::MonotonicMs();
    view.AppendLog("\n      Download");
    if (result != RC_OK) {
      view.AppendLogColor("  Failed", LOG_RED);
      view.ShowAppMessage(WithCode("Error flashing image set : %s\n", result));
      break;
    }
    view.AppendLogColor("  Completed", LOG_BLUE);

    if (step.nand && uart) platform::Pause(NAND_UART_AFTER_TRANSFER_MS);
    if (uart && chosenSpeed != initialSpeed) {
      const ResultCode back = SetTargetBaudRate(link, initialSpeed, false);
      if (back != RC_OK) {
        view.ShowAppMessage(WithCode("Error  changing target baud rate : %s\n", back));
        break;
      }
      LinkSetSpeed(link, initialSpeed);
    }
    if (step.nand) platform::Pause(NAND_AFTER_TRANSFER_MS);

    const bool reboot =
        ctx.rebootOption != 0 && (step.nand ? item == ITEM_FILE_SYSTEM : sequenceRole == 0);
    if (reboot) {
      const ResultCode restarted = RebootTarget(link);
      if (restarted != RC_OK) {
        view.ShowAppMessage(WithCode("Error  changing target baud rate : %s\n", restarted));
        break;
      }
    }
    ok = true;
    allOk = true;
  } while (false);

  if (linkOpened) LinkRelease(std::move(ctx.jobLink));
  if (endMs == 0) endMs = platform::MonotonicMs();
  const double seconds = static_cast<double>(endMs - startMs) * 0.001;
  ctx.totalElapsedSeconds.store(ctx.totalElapsedSeconds.load() + seconds);
  view.AppendLogColor(ElapsedLine(step.nand, seconds), LOG_RED);

  if (step.nand) {
    if (sequenceRole == 0 && allOk) view.ShowMessage("Download Finished", "  NOTICE  ");
    if (item == ITEM_RSRC1 || item == ITEM_FILE_SYSTEM) view.EnterIdleState();
    if (ok &&
        (ctx.downloadChoice == CHOICE_ALL_NAND || ctx.downloadChoice == CHOICE_ALL_NOR_NAND)) {
      return true;
    }
  } else {
    if (ctx.autoAllDownload == 0 || ctx.rebootOption != 0) {
      if (sequenceRole == 0 && ok) view.ShowMessage("Download Finished", "  NOTICE  ");
      if (ctx.rebootOption != 0) view.EnterDisconnectedState();
    }
    if (ok && ctx.downloadChoice == CHOICE_ALL_NOR_NAND) return true;
  }
  view.EnterIdleState();
  return ok;
}

}  // namespace qnv
