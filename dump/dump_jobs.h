#pragma once

#include <string>

#include "dump/address_rules.h"
#include "session/job_outcome.h"

namespace qnv {

struct JobContext;
class JobRunner;

// The two questions of a dump job, asked on the worker thread; each returns
// once the operator has answered. The window shows its area and save
// dialogs; the command line answers from its arguments.
class DumpPrompts {
 public:
  virtual ~DumpPrompts() = default;
  // The area dialog of the kind; false when it was cancelled. The NAND
  // dialog also sets the erase flag.
  virtual bool AskArea(DumpKind kind, DumpArea* area) = 0;
  // The save dialog, proposing `proposedName`; false unless closed with OK.
  virtual bool AskSavePath(const std::string& proposedName, std::string* path) = 0;
};

// What a dump press hands its job: which flash, and the row of the item
// group checked at the press (a driver change reconnects by it). The area and
// the file are the operator's answers, asked by the job on the worker.
struct DumpPlan {
  DumpKind kind = DumpKind::Nor;
  int choice = -1;
};
[[nodiscard]] DumpPlan PlanDump(const JobContext& ctx, DumpKind kind);

// The "NOR Dump" and "NAND Dump" buttons: DownloadItem 27 / 28, then the job
// on the worker with the counters reset. `prompts` must outlive the job.
// The job: area, file, driver, job link, read-back (or the NAND partial
// erase), speed back, end boxes. The blocks go into "<chosen>.partial",
// renamed to the chosen name once the dump completed; a failed dump keeps the
// ".partial" file and logs its size.
[[nodiscard]] PressResult StartNorDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts);
[[nodiscard]] PressResult StartNandDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts);

}  // namespace qnv
