/*
 * Maps how a job ended to the program's exit status, telling a failed connect apart from any other
 * failure.
 */
#include "cli/exit_codes.h"

namespace qnv::cli {

ExitCode ExitStatusOf(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::Succeeded:
      return EXIT_OK;
    case JobOutcome::Failed:
      return result.failedStep == JobStep::Connect ? EXIT_CONNECT_FAILED : EXIT_OPERATION_FAILED;
    case JobOutcome::Refused:
      return EXIT_CHECK_REFUSED;
    case JobOutcome::Cancelled:
      return EXIT_CANCELLED;
  }
  // Reached only for an outcome outside the four cases above.
  return EXIT_OPERATION_FAILED;
}

}  // namespace qnv::cli
