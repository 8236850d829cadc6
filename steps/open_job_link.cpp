#include "steps/open_job_link.h"

#include "platform/clock.h"
#include "session/port_notices.h"
#include "steps/port_open_hint.h"
#include "steps/step_line.h"

namespace qnv {

bool OpenJobLink(Session& session, BaudCode speed, uint32_t pauseMs) {
  OperatorView& view = *session.view;
  const StepLine open(view, "\n    Open Comport\t\t\t\t> > > ", kVerdictInline);
  if (pauseMs != 0) platform::Pause(pauseMs, &session.cancel);
  // The job link opens as the connection link does: the same sharing, the
  // same place for a failed open's text.
  session.jobLink =
      LinkCreate(session.PortName(), speed, session.cancel, session.connectionLink.sharing,
                 session.connectionLink.onOpenFailure);
  if (!session.jobLink) {
    open.Fail();
    ShowPortOpenHint(view);
    return false;
  }
  open.Ok();
  WatchPortLoss(session, *session.jobLink);
  return true;
}

}  // namespace qnv
