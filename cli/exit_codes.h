#pragma once

#include "session/job_outcome.h"

namespace qnv::cli {

// Exit status of qnvdl-cli. The first operation that does not succeed ends
// the session and decides the status.
enum ExitCode : int {
  EXIT_OK = 0,                // every operation succeeded
  EXIT_OPERATION_FAILED = 1,  // a job started and failed (transfer, driver, port)
  EXIT_USAGE = 2,             // the command line is wrong; nothing was done
  EXIT_CONNECT_FAILED = 3,    // start: the phone did not enter download mode
  EXIT_CHECK_REFUSED = 4,  // the input checks refused a file or address; the phone was not touched
  EXIT_CANCELLED = 5,      // interrupted (Ctrl-C) or a confirmation was answered no
};

// The exit status of how a session ended (its first result that did not
// succeed, or the station's worst): a failed connect step is
// EXIT_CONNECT_FAILED, any other failed step EXIT_OPERATION_FAILED.
ExitCode ExitStatusOf(const JobResult& result);

}  // namespace qnv::cli
