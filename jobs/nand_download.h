#pragma once

#include "jobs/download_items.h"
#include "jobs/download_plan.h"
#include "jobs/download_step.h"
#include "jobs/job_outcome.h"

namespace qnv {

struct JobContext;

// Writes one NAND item (Rsrc1, Rsrc2, file system, entire flash or manual
// NAND image) through its own job link; the file-system item hands the link
// to ctx.populateFileSystem. Worker thread only.
[[nodiscard]] JobResult RunNandDownload(JobContext& ctx, const ItemWrite& write,
                                        const DownloadOptions& options, SequenceRole role);

}  // namespace qnv
