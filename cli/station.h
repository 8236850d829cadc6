#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console_view.h"
#include "cli/event_stream.h"
#include "cli/plain_log.h"
#include "session/job_outcome.h"

namespace qnv::cli {

// What one port's session came to: a row of the summary.
struct PortOutcome {
  std::string port;  // as given
  JobResult result;  // how the session ended; a failure names its step
  uint64_t bytesSent = 0;
  double seconds = 0.0;
  double predictedSeconds = 0.0;  // what the plan predicted; 0 for none
};

// The summary's word for how a session ended: "ok", "failed",
// "connect failed", "refused" or "cancelled".
const char* ResultWord(const JobResult& result);
// How the station ended: the worst of the sessions' results, failed before a
// failed connect before cancelled before refused before ok (the first port's
// of equals). Its exit status is ExitStatusOf (exit_codes.h).
JobResult WorstResult(const std::vector<PortOutcome>& outcomes);
// The summary table, a header line and one line per port.
std::string FormatSummary(const std::vector<PortOutcome>& outcomes);

// Usage errors of several ports that need the port map: two names of one
// device. Call after the port map is set.
bool CheckDistinctDevices(const std::vector<std::string>& ports, std::string* error);

// Runs the command line's operations: with one port, one session on the
// console as ever; with several, one session per port at once, each on a
// thread of its own, then the summary. Takes every port's session lock
// before anything starts; Ctrl-C cancels every session. The exit status.
// The port map, time scale and debug trace must be set beforehand. With
// `events` the run also goes into that stream: every session's events and
// result, the station's summary, or the refusal that ended it first.
int RunStation(const CliOptions& options, const ConsoleSettings& settings, PlainLog* plainLog,
               EventStream* events = nullptr);

}  // namespace qnv::cli
