#pragma once

#include <cstdint>

#include "items/download_items.h"

namespace qnv::app {

// The area button whose area of `flash` holds `address`, or 0 when the
// address lies in no marked area.
int AreaButtonFor(Flash flash, uint32_t address);

}  // namespace qnv::app
