#pragma once

#include <string>

#include "link/result_code.h"

namespace qnv {

// How a job ended, as front ends learn it (never from log or box texts).
enum class JobOutcome {
  Succeeded,
  Failed,     // a step failed; the result names it and its code
  Refused,    // the checks or the operator refused; nothing reached the phone
  Cancelled,  // Cancel stopped it
};

struct JobResult {
  JobOutcome outcome = JobOutcome::Succeeded;
  std::string failedStep;   // the failing step's name; empty unless Failed
  ResultCode code = RC_OK;  // the failing step's result code

  static JobResult Success() { return {}; }
  static JobResult Failure(std::string step, ResultCode code) {
    return {JobOutcome::Failed, std::move(step), code == RC_OK ? RC_ERROR : code};
  }
  static JobResult Refusal() { return {JobOutcome::Refused, {}, RC_OK}; }
  bool Succeeded() const { return outcome == JobOutcome::Succeeded; }
};

// What pressing an operation button did.
enum class PressResult {
  Started,   // a job runs on the worker; its result comes from the runner
  Refused,   // the checks refused it (their boxes were shown); nothing runs
  Declined,  // the operator answered "Cancel" to its warning; nothing runs
};

const char* JobOutcomeName(JobOutcome outcome);

}  // namespace qnv
