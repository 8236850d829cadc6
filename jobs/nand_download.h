#pragma once

#include <cstdint>

namespace qnv {

struct JobContext;

// Writes one NAND item (ITEM_RSRC1, ITEM_RSRC2, ITEM_FILE_SYSTEM,
// ITEM_ENTIRE_FLASH or ITEM_MANUAL_NAND) through its own job link; the file
// system item hands the link to ctx.populateFileSystem. Worker thread only.
bool RunNandDownload(JobContext& ctx, uint8_t item, int sequenceRole);

}  // namespace qnv
