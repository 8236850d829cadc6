/*
 * Runs the bootloader download on the session's serial link in two stages and reports each one to
 * the operator view. The link is reset and given the session's port and baud code. The speed stage
 * is sent first, and the bootloader image follows only if it succeeds. Either failure shows the
 * loader failure and asks the operator to power the phone off and on, and every path ends with the
 * view disconnected.
 */
#include "steps/bootloader_step.h"

#include <string>

#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "steps/driver_steps.h"
#include "steps/step_line.h"

namespace qnv {

ResultCode BootloaderDownload(Session& session) {
  OperatorView& view = *session.view;
  SerialLink& link = session.connectionLink;
  view.ShowAppMessage("Bootloader Download available in UART Comport");
  view.EnterBusyState();

  link.Reset();
  link.portName = session.PortName();
  link.baudCode = session.ChosenBaudCode();

  static constexpr const char* kSpeedTexts[] = {"115k", "460k", "921k"};
  const char* rule =
      "-----------------------------------------------------------------------------\n";
  view.AppendLogColor(std::string(rule) + "  Bootloader Download mode ", LOG_BLUE);
  // The closing rule is printed only for speed indices 0 to 2, the entries of kSpeedTexts. For
  // example, comPortIndex 2 with speedIndex 1 prints "( COM3  BaudRate : 460k )".
  if (session.speedIndex >= 0 && session.speedIndex <= 2) {
    view.AppendLogColor(StrPrintf("( COM%d  BaudRate : %s )\n%s", session.comPortIndex + 1,
                                  kSpeedTexts[session.speedIndex], rule),
                        LOG_BLUE);
  }

  // Timing starts before the speed stage, so the reported time covers both stages and the pause
  // between them.
  const uint64_t start = platform::MonotonicMs();
  const StepLine speedLine(view, "  bootloader.img Downloading.........", kVerdictLoader);
  if (const ResultCode rc = DownloadSpeedStage(link); rc != RC_OK) {
    ShowLoaderFailure(view, rc);
    speedLine.Fail();
    view.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
    view.EnterDisconnectedState();
    return rc;
  }
  speedLine.Ok();

  const StepLine loaderLine(view, "\n  Now Bootloader Downloading........");
  platform::Pause(SPEED_STAGE_SWITCH_MS, link.cancel);
  const ResultCode rc = TOOL_DownloadImage(link, BOOTLOADER_ADDRESS_WORD);
  if (rc != RC_OK) {
    loaderLine.Fail();
    ShowLoaderFailure(view, rc);
    view.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
  } else {
    loaderLine.Ok();
    const double seconds = static_cast<double>(platform::MonotonicMs() - start) * 0.001;
    view.AppendLogColor(StrPrintf("\n (Total Elapsed Time : %5.1fs)\n\n", seconds), LOG_RED);
    // Only a finished download sets the driver state to DRIVER_NONE; a failure leaves it
    // unchanged.
    session.driverState = DRIVER_NONE;
  }
  view.EnterDisconnectedState();
  return rc;
}

}  // namespace qnv
