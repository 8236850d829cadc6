#pragma once

#include <cstdint>

namespace qnv {

struct JobContext;

// Writes one NOR item (ITEM_IMGSET, ITEM_CALSET or ITEM_MANUAL_NOR) through
// its own job link: driver load over UART when needed, speed switch,
// transfer, date after the image set, speed back. sequenceRole 0 when the
// step runs alone, 1 or 2 inside a sequence. Worker thread only.
bool RunNorDownload(JobContext& ctx, uint8_t item, int sequenceRole);

}  // namespace qnv
