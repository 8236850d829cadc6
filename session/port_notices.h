#pragma once

#include <string>

#include "session/session.h"

namespace qnv {

// What the log says about the port itself, beside the protocol's own lines:
// an adapter that holds the phone's answers back, and a device that went
// away in the middle of a step.

// Logs, once, that `link`'s device went away, the moment a port call finds
// it gone: "\n      The port DEVICE went away (cable pulled or phone
// switched off)\n" in red. Installed on every link of the session.
void WatchPortLoss(Session& session, SerialLink& link);

// A failed open of `link` is reported through the session's view (its
// ReportPortOpenFailure), which may leave it to standard error. Installed
// on every link of the session.
void ReportOpenFailures(Session& session, SerialLink& link);

// Once per job: when the open `link` sits on an adapter whose latency timer
// is above 1 ms (after the open asked for its low-latency mode), two red
// lines say what every answer costs and how to lower it. Call where a line
// of the log has just been finished.
void WarnIfSlowAdapter(Session& session, const SerialLink& link);

// The texts, for tests and for the lines' readers.
std::string PortGoneText(const std::string& device);
std::string SlowAdapterText(const std::string& device, int latencyMs);

}  // namespace qnv
