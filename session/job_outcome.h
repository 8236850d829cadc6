#pragma once

#include "link/result_code.h"

namespace qnv {

// How a job ended, as front ends learn it (never from log or box texts).
enum class JobOutcome {
  Succeeded,
  Failed,     // a step failed; the result names it and its code
  Refused,    // the checks or the operator refused; nothing reached the phone
  Cancelled,  // Cancel stopped it
};

// The step a failed job names. Its text (JobStepName) is what the station's
// summary shows.
enum class JobStep {
  None,  // no step failed
  Connect,
  BootloaderDownload,
  NorDriverDownload,
  NandDriverDownload,
  ImgsetDownload,
  CalsetDownload,
  Rsrc1Download,
  Rsrc2Download,
  FileSystemDownload,
  EntireFlashDownload,
  NorManualDownload,
  NandManualDownload,
  NorDownload,      // a NOR download job started without a NOR item
  NandDownload,     // a NAND download job started without a NAND item
  NorNandDownload,  // the NOR + NAND job started without its item
  NorErase,         // a NOR erase job started without its item
  BootloaderErase,
  NorHvzErase,
  NandAllErase,
  HvzFormat,
  RkdFormat,
  NorDump,
  NandDump,
  NandPartialErase,
};

// The step's name: "Connect", "Imgset Download", ...; "" for None.
const char* JobStepName(JobStep step);

struct JobResult {
  JobOutcome outcome = JobOutcome::Succeeded;
  JobStep failedStep = JobStep::None;  // the failing step; None unless Failed
  ResultCode code = RC_OK;             // the failing step's result code

  static JobResult Success() { return {}; }
  static JobResult Failure(JobStep step, ResultCode code) {
    return {JobOutcome::Failed, step, code == RC_OK ? RC_ERROR : code};
  }
  static JobResult Refusal() { return {JobOutcome::Refused, JobStep::None, RC_OK}; }
  static JobResult Cancellation() { return {JobOutcome::Cancelled, JobStep::None, RC_OK}; }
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
