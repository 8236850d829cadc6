#pragma once

#include "items/download_plan.h"
#include "session/job_outcome.h"

namespace qnv {

struct JobContext;

// The whole-phone jobs. Each sets the units of all its steps, runs them in
// order and stops at the first that does not succeed, without an end
// report; when all went through, FinishSequence reports the total elapsed
// time (which counts everything since the last DOWNLOAD press).

// START with "Auto All Download": connect, image set (and calibration set
// with "Include Calset Data"), driver change, NAND erase, Rsrc1, Rsrc2 and
// the file system.
[[nodiscard]] JobResult StartAllThreadProc(JobContext& ctx, const DownloadPlan& plan);
// DOWNLOAD of the NOR + NAND row: as above without the connect and without
// Rsrc2, with the area marks and the phone's waits between the steps.
[[nodiscard]] JobResult NorNandThreadProc(JobContext& ctx, const DownloadPlan& plan);

}  // namespace qnv
