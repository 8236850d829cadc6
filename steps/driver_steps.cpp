#include "steps/driver_steps.h"

#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "steps/step_line.h"

namespace qnv {

namespace {

double SecondsSince(uint64_t startMs) {
  return static_cast<double>(platform::MonotonicMs() - startMs) * 0.001;
}

void AddElapsed(Session& session, double seconds) {
  double total = session.progress.totalElapsedSeconds.load();
  while (!session.progress.totalElapsedSeconds.compare_exchange_weak(total, total + seconds)) {
  }
}

// Loads one driver image (or the preboot) on its work line; a failure shows
// its box and closes the line with FAIL.
bool LoadImage(Session& session, SerialLink& link, const char* lineText, uint8_t kind) {
  OperatorView& view = *session.view;
  const StepLine line(view, lineText, kVerdictLoader);
  uint8_t flashType = FLASH_TYPE_UNKNOWN;
  if (const ResultCode rc = DownloadDriverImage(link, kind, &flashType); rc != RC_OK) {
    ShowLoaderFailure(view, rc);
    line.Fail();
    return false;
  }
  if (kind != LOAD_PREBOOT) session.flashTypeByte = flashType;
  line.Ok();
  return true;
}

// The end both driver steps share: the flash type (an unknown type does not
// stop the job: the driver runs all the same), the step's elapsed time and
// the driver now running.
bool FinishDriverStep(Session& session, const StepLine& typeLine, uint64_t start, uint8_t driver) {
  OperatorView& view = *session.view;
  typeLine.Close(ShowFlashType(view, session.flashTypeByte.load()));
  const double seconds = SecondsSince(start);
  AddElapsed(session, seconds);
  view.AppendLogColor(StrPrintf("    ( Elapsed Time : %5.1fs)\n", seconds), LOG_RED);
  session.driverState = driver;
  return true;
}

}  // namespace

bool ShowFlashType(OperatorView& view, uint8_t code) {
  const FlashType* type = FindFlashType(code);
  if (!type) return false;
  // The blue style of the box the byte names.
  view.SetStatusBox(type->name, type->nand ? StatusBoxStyle::NandBlue : StatusBoxStyle::NorBlue);
  return true;
}

void ShowLoaderFailure(OperatorView& view, ResultCode rc) {
  view.ShowMessage(ResultCodeText(rc), "Downloading Failure");
}

bool NorDriverDownload(Session& session) {
  OperatorView& view = *session.view;
  SerialLink& link = session.connectionLink;
  view.AppendLogColor("\n\n  * NOR Flash Driver Download", LOG_RED);
  const uint64_t start = platform::MonotonicMs();
  if (!LoadImage(session, link, "\n     NOR Flash driver Downloading\t\t> > > ", LOAD_NOR_DRIVER)) {
    view.AppendLogColor("\n   Turn On/Off the target phone!!!\n", LOG_RED);
    view.EnterDisconnectedState();
    return false;
  }
  const StepLine typeLine(view, "     Flash type Checking\t\t\t> > > ", kVerdictLoader);
  platform::Pause(NOR_TYPE_CHECK_PAUSE_MS, link.cancel);
  return FinishDriverStep(session, typeLine, start, DRIVER_NOR);
}

bool NandDriverDownload(Session& session) {
  OperatorView& view = *session.view;
  SerialLink& link = session.connectionLink;
  auto fail = [&view]() {
    view.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
    view.EnterIdleState();
    return false;
  };
  view.AppendLogColor("\n\n  * NAND Flash Driver Download", LOG_RED);
  const uint64_t start = platform::MonotonicMs();
  if (!LoadImage(session, link, "\n     preboot downloading\t\t\t> > > ", LOAD_PREBOOT))
    return fail();
  // Only has to pass the speed check; the driver goes at 115,200 anyway.
  link.baudCode = session.ChosenBaudCode();
  if (!LoadImage(session, link, "     NAND Flash driver downloading\t\t> > > ", LOAD_NAND_DRIVER)) {
    return fail();
  }
  const StepLine typeLine(view, "     Flash Type Checking\t\t\t> > > ", kVerdictLoader);
  platform::Pause(NAND_TYPE_CHECK_PAUSE_MS, link.cancel);
  return FinishDriverStep(session, typeLine, start, DRIVER_NAND);
}

}  // namespace qnv
