#pragma once

#include <cstdint>

namespace qnv::app {

// The area button whose flash area holds `address` (flashKind 1 NOR, 2 NAND),
// or 0 when the address lies in no marked area.
int AreaButtonFor(int flashKind, uint32_t address);

}  // namespace qnv::app
