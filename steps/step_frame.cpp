/*
 * Runs one StepFrame. RunStepFrame brackets it with the view's start and end events. RunFramed
 * loads the flash driver over the cable when needed, writes the header and checks the speed list.
 * RunOnLink then opens the job link, switches phone and port to the chosen speed, runs the work
 * between its pauses and switches back. A JobLinkGuard releases the link on every exit from
 * RunOnLink before the step's finish rule runs, and each exit tells finish how far the step got.
 */
#include "steps/step_frame.h"

#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "session/port_notices.h"
#include "session/session.h"
#include "steps/driver_steps.h"
#include "steps/job_link_guard.h"
#include "steps/open_job_link.h"

namespace qnv {
namespace {

bool NeedsDriver(const Session& session, const StepFrame& step) {
  // Only a UART link ever gets a driver load. There, reloadDriver forces one; otherwise a load
  // happens when the running driver differs, e.g. a NOR step while DRIVER_NAND runs.
  if (session.linkMode != LINK_UART) return false;
  if (step.reloadDriver) return true;
  const uint8_t driver = session.driverState.load();
  return step.driver == Flash::Nand ? driver != DRIVER_NAND : driver != DRIVER_NOR;
}

// Open, speed up, the work, speed down: the part that needs the link.
JobResult RunOnLink(Session& session, const StepFrame& step, BaudCode initialSpeed,
                    BaudCode chosenSpeed) {
  OperatorView& view = *session.view;
  const bool uart = session.linkMode == LINK_UART;
  // Every failure from here on names the step's own JobStep; a failed driver load instead names
  // the driver step.
  auto fail = [&step](ResultCode code) { return JobResult::Failure(step.step, code); };

  if (step.linkStarting) step.linkStarting();
  // The pause before the open applies only over the cable and only when the step asks for it.
  const uint32_t openPauseMs = uart && step.pauseBeforeCableOpen ? STEP_OPEN_PAUSE_MS : 0;
  // Over the cable the port opens at the list's first speed, since the phone is still there; any
  // other link opens directly at the chosen speed.
  if (!OpenJobLink(session, uart ? initialSpeed : chosenSpeed, openPauseMs)) {
    return fail(RC_COM_PORT_ERROR);
  }
  SerialLink& link = *session.jobLink;
  WarnIfSlowAdapter(session, link);
  if (step.afterOpenPauseMs != 0) platform::Pause(step.afterOpenPauseMs, &session.cancel);

  if (uart) {
    // The log line appears only when the speed actually changes, but the command is always sent
    // over the cable.
    if (chosenSpeed != initialSpeed) view.AppendLog("\n    Set Target Phone BaudRate\t\t> > > ");
    // Sent at 115K too: the driver expects the command either way.
    if (const ResultCode rc = SetTargetBaudRate(link, chosenSpeed, true); rc != RC_OK) {
      view.AppendLogColor("FAIL\n", LOG_RED);
      return fail(rc);
    }
    view.AppendLogColor("OK", LOG_BLUE);
    // The port follows the phone; a refusal shows up in the work.
    (void)LinkSetSpeed(link, chosenSpeed);
  }

  if (step.beforeWorkPauseMs != 0) platform::Pause(step.beforeWorkPauseMs, &session.cancel);
  if (uart && step.cableBeforeWorkPauseMs != 0) {
    platform::Pause(step.cableBeforeWorkPauseMs, &session.cancel);
  }
  // A failed work returns with phone and port still at the chosen speed. The cable's after-work
  // pause and the switch back happen only after success.
  if (const ResultCode done = step.work(link); done != RC_OK) return fail(done);
  if (uart && step.cableAfterWorkPauseMs != 0) {
    platform::Pause(step.cableAfterWorkPauseMs, &session.cancel);
  }

  if (uart && chosenSpeed != initialSpeed) {
    if (const ResultCode back = SetTargetBaudRate(link, initialSpeed, false); back != RC_OK) {
      view.ShowAppMessage(
          StrPrintf("Error  changing target baud rate : %s\n", ResultCodeText(back)));
      return fail(back);
    }
    (void)LinkSetSpeed(link, initialSpeed);  // as above
  }
  if (step.afterSpeedBack) {
    // afterSpeedBack runs on every link mode, after the cable has returned to the first speed.
    if (const ResultCode after = step.afterSpeedBack(link); after != RC_OK) return fail(after);
  }
  return JobResult::Success();
}

// The frame itself, between the step's start and end events.
JobResult RunFramed(Session& session, const StepFrame& step) {
  OperatorView& view = *session.view;
  if (step.begin) step.begin();
  if (NeedsDriver(session, step)) {
    const bool nand = step.driver == Flash::Nand;
    const bool loaded = nand ? NandDriverDownload(session) : NorDriverDownload(session);
    if (!loaded) {
      // A failed driver load ends the step before the header, and no port is opened.
      return step.finish(
          JobResult::Failure(nand ? JobStep::NandDriverDownload : JobStep::NorDriverDownload,
                             RC_ERROR),
          StepEnd::DriverFailed);
    }
  }
  view.AppendLogColor(step.header, LOG_RED);

  // Index 0 of the speed list gives the cable's starting speed. A code of 0 from either lookup
  // means no usable speed, so the step ends without opening a port.
  const BaudCode initialSpeed = BaudCodeFromSpeedIndex(0);
  const BaudCode chosenSpeed = session.ChosenBaudCode();
  if (initialSpeed == 0 || chosenSpeed == 0) {
    view.ShowAppMessage("BaudRate Error");
    return step.finish(JobResult::Failure(step.step, RC_INVALID_VALUE), StepEnd::SpeedRefused);
  }

  JobResult result;
  {
    JobLinkGuard linkGuard(session);  // the link goes before the end rules run
    result = RunOnLink(session, step, initialSpeed, chosenSpeed);
  }
  // LinkDone covers both a failed open and a finished run; the link is already released here.
  return step.finish(result, StepEnd::LinkDone);
}

}  // namespace

JobResult RunStepFrame(Session& session, const StepFrame& step) {
  OperatorView& view = *session.view;
  // The start and end events surround every outcome, including a failed driver load. The result
  // reported is whatever finish returned.
  view.StepStarted(step.step);
  const JobResult result = RunFramed(session, step);
  view.StepEnded(step.step, result);
  return result;
}

}  // namespace qnv
