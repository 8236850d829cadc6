#include "steps/erase_steps.h"

#include <string>

#include "items/download_items.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "platform/text_format.h"
#include "session/session.h"
#include "steps/step_frame.h"
#include "steps/step_line.h"
#include "steps/warning_dialogs.h"

namespace qnv {
namespace {

// Runs the step's command under its work line: "OK\n" when it went out,
// "Fail" and the erase box when not.
ResultCode RunCommand(OperatorView& view, const StepLine& line, ResultCode sent) {
  if (sent != RC_OK) {
    line.CloseWith("Fail", LOG_RED);
    view.ShowAppMessage(StrPrintf("Error flashing erase : %s\n", ResultCodeText(sent)));
    return sent;
  }
  return RC_OK;
}

JobResult Declined() {  // also: Cancel stopped it
  return {JobOutcome::Cancelled, {}, RC_OK};
}

// The two format settings: same frame, their own texts and command.
struct FormatStep {
  const WarningDialog& warning;
  JobStep step;
  const char* header;
  const char* workLine;
  ResultCode (*command)(SerialLink&);
  const char* closingBox;
};

JobResult RunFormat(Session& session, const FormatStep& format,
                    const std::function<void()>& confirmed) {
  OperatorView& view = *session.view;
  if (!view.ConfirmWarning(format.warning)) {
    view.EnterIdleState();
    return Declined();
  }
  if (confirmed) confirmed();
  if (session.cancel.IsRequested()) return Declined();
  StepFrame frame;
  frame.step = format.step;
  frame.driver = Flash::Nand;
  frame.header = format.header;
  frame.pauseBeforeCableOpen = false;
  frame.beforeWorkPauseMs = FORMAT_LINK_PAUSE_MS;
  frame.work = [&view, &format](SerialLink& link) {
    const StepLine line(view, format.workLine);
    const ResultCode sent = RunCommand(view, line, format.command(link));
    if (sent == RC_OK) line.Ok();
    return sent;
  };
  frame.afterSpeedBack = [&session](SerialLink&) {
    session.driverState.store(DRIVER_NAND);
    return RC_OK;
  };
  frame.finish = [&view, &format](const JobResult& result, StepEnd) {
    // Shown after a failure too: the phone must be restarted either way.
    view.ShowMessage(format.closingBox, "  NOTICE  ");
    view.EnterIdleState();
    return result;
  };
  return RunStepFrame(session, frame);
}

}  // namespace

JobResult RunNandEraseAll(Session& session, const ErasePlan& plan) {
  OperatorView& view = *session.view;
  const uint8_t item = plan.item;
  const bool autoAll = plan.autoAll;
  StepFrame frame;
  frame.step = JobStep::NandAllErase;
  frame.driver = Flash::Nand;
  // Inside a sequence the NOR driver ran just before; load the NAND one anew.
  frame.reloadDriver = item == ITEM_ALL_IMAGES;
  frame.header = "\n  * NAND Flash all erase";
  frame.work = [&view](SerialLink& link) {
    const StepLine line(view, "\n    Now NAND All blocks erasing\t\t> > > ");
    const ResultCode sent = RunCommand(view, line, NandEraseAll(link));
    if (sent == RC_OK) line.Ok();
    return sent;
  };
  frame.afterSpeedBack = [&session](SerialLink&) {
    session.driverState.store(DRIVER_NAND);
    return RC_OK;
  };
  frame.finish = [&view, item, autoAll](const JobResult& result, StepEnd) {
    if (result.Succeeded() && !autoAll && item != ITEM_ALL_IMAGES) {
      view.ShowMessage("All Erase complete", "NOTICE");
    }
    view.EnterIdleState();
    view.SetCancelEnabled(true);
    return result;
  };
  return RunStepFrame(session, frame);
}

JobResult RunNorAreaErase(Session& session, uint8_t item) {
  OperatorView& view = *session.view;
  const bool bootloader = item == ITEM_BOOTLOADER_ERASE;
  if (!bootloader && item != ITEM_NOR_HVZ_ERASE) {
    return JobResult::Failure(JobStep::NorErase, RC_INVALID_ARGUMENT);
  }
  StepFrame frame;
  frame.step = bootloader ? JobStep::BootloaderErase : JobStep::NorHvzErase;
  frame.driver = Flash::Nor;
  frame.header = bootloader ? "\n  * Bootloader erase" : "\n  * HVZ FORMAT ";
  frame.afterOpenPauseMs = NOR_ERASE_LINK_PAUSE_MS;
  frame.cableBeforeWorkPauseMs = NOR_ERASE_LINK_PAUSE_MS;
  frame.work = [&view, bootloader](SerialLink& link) {
    const StepLine line(view,
                        bootloader ? "\n    Now erasing start!!\n" : "\n    HVZ Format start!!\n",
                        kVerdictInline);
    view.AppendLog(std::string(95, '-') + "\n");
    return RunCommand(view, line, NorErase(link, bootloader ? NOR_BOOTLOADER_AREA : NOR_HVZ_AREA));
  };
  frame.afterSpeedBack = [&session, &view, bootloader](SerialLink& link) {
    view.AppendLog(bootloader ? "\n      Erase" : "\n      Format");
    view.AppendLogColor("  Completed!!!\n\n", LOG_BLUE);
    // The erased area takes effect with the restart; a restart that does not
    // go out changes nothing the operator can act on.
    (void)RebootTarget(link);
    // The restart ends the NOR driver: the next job after START must load
    // it again rather than talk to the boot code as if it still ran.
    session.driverState.store(DRIVER_NONE);
    return RC_OK;
  };
  frame.finish = [&view, bootloader](const JobResult& result, StepEnd) {
    if (result.Succeeded()) {
      view.ShowMessage(bootloader ? "All Erase complete" : "HVZ Format complete", "NOTICE");
    }
    view.EnterDisconnectedState();
    view.SetCancelEnabled(true);
    return result;
  };
  return RunStepFrame(session, frame);
}

JobResult RunHvzFormat(Session& session, const std::function<void()>& confirmed) {
  static const FormatStep kHvz{kHvzFormatWarning,    JobStep::HvzFormat,
                               "\n  * HVZ Format",   "\n    Now NAND HVZ Format Setting\t\t> > > ",
                               SendHvzFormatSetting, "HVZ All Erased. Turn On/Off"};
  return RunFormat(session, kHvz, confirmed);
}

JobResult RunRkdFormat(Session& session, const std::function<void()>& confirmed) {
  static const FormatStep kRkd{kRkdFormatWarning,    JobStep::RkdFormat,
                               "\n  * RKD Format",   "\n    Now NAND RKD Format Setting\t\t> > > ",
                               SendRkdFormatSetting, "RKD All Erased. Turn On/Off"};
  return RunFormat(session, kRkd, confirmed);
}

}  // namespace qnv
