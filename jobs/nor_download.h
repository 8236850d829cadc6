#pragma once

#include "jobs/download_items.h"
#include "jobs/download_plan.h"
#include "jobs/download_step.h"
#include "jobs/job_outcome.h"

namespace qnv {

struct JobContext;

// Writes one NOR item (image set, calibration set or manual NOR image)
// through its own job link: driver load over UART when needed, speed switch,
// transfer, date after the image set, speed back. Worker thread only.
[[nodiscard]] JobResult RunNorDownload(JobContext& ctx, const ItemWrite& write,
                                       const DownloadOptions& options, SequenceRole role);

}  // namespace qnv
