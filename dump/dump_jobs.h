#pragma once

#include <string>

#include "dump/address_rules.h"
#include "jobs/job_outcome.h"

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

// The NOR and NAND dump jobs (DownloadItem 27 and 28): area, file, driver,
// job link, read-back (or the NAND partial erase), speed back, end boxes.
// The blocks go into "<chosen>.partial", renamed to the chosen name once the
// dump completed; a failed dump keeps the ".partial" file and logs its size.
// Worker thread only.
[[nodiscard]] JobResult RunNorDump(JobContext& ctx, DumpPrompts& prompts);
[[nodiscard]] JobResult RunNandDump(JobContext& ctx, DumpPrompts& prompts);

// The "NOR Dump" and "NAND Dump" buttons: DownloadItem 27 / 28, then the job
// on the worker with the counters reset. `prompts` must outlive the job.
[[nodiscard]] PressResult StartNorDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts);
[[nodiscard]] PressResult StartNandDump(JobContext& ctx, JobRunner& runner, DumpPrompts& prompts);

}  // namespace qnv
