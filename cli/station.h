#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console_view.h"
#include "cli/plain_log.h"

namespace qnv::cli {

// What one port's session came to: a row of the summary.
struct PortOutcome {
  std::string port;  // as given
  int status = 0;    // the session's exit status (exit_codes.h)
  uint64_t bytesSent = 0;
  double seconds = 0.0;
  std::string failedStep;  // the failing step's name from the job result; empty for none
};

// The summary's word for a session's exit status: "ok", "failed",
// "connect failed", "refused" or "cancelled".
const char* ResultWord(int status);
// The station's exit status: the worst of the sessions', failed before a
// failed connect before cancelled before refused before ok.
int WorstStatus(const std::vector<PortOutcome>& outcomes);
// The summary table, a header line and one line per port.
std::string FormatSummary(const std::vector<PortOutcome>& outcomes);

// Usage errors of several ports that need the port map: two names of one
// device. Call after the port map is set.
bool CheckDistinctDevices(const std::vector<std::string>& ports, std::string* error);

// Runs the command line's operations: with one port, one session on the
// console as ever; with several, one session per port at once, each on a
// thread of its own, then the summary. Takes every port's session lock
// before anything starts; Ctrl-C cancels every session. The exit status.
// The port map, time scale and debug trace must be set beforehand.
int RunStation(const CliOptions& options, const ConsoleSettings& settings, PlainLog* plainLog);

}  // namespace qnv::cli
