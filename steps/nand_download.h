#pragma once

#include "items/download_items.h"
#include "items/download_plan.h"
#include "session/job_outcome.h"
#include "steps/download_step.h"

namespace qnv {

struct Session;

// Writes one NAND item (Rsrc1, Rsrc2, file system, entire flash or manual
// NAND image) through its own job link; the file-system item hands the link
// to the plan's population (ItemWrite::populate). Worker thread only.
[[nodiscard]] JobResult RunNandDownload(Session& session, const ItemWrite& write,
                                        const DownloadOptions& options, SequenceRole role);

}  // namespace qnv
