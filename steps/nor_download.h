#pragma once

#include "items/download_items.h"
#include "items/download_plan.h"
#include "session/job_outcome.h"
#include "steps/download_step.h"

namespace qnv {

struct Session;

// Writes one NOR item (image set, calibration set or manual NOR image)
// through its own job link: driver load over UART when needed, speed switch,
// transfer, date after the image set, speed back. Worker thread only.
[[nodiscard]] JobResult RunNorDownload(Session& session, const ItemWrite& write,
                                       const DownloadOptions& options, SequenceRole role);

}  // namespace qnv
