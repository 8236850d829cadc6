#include "items/unit_counts.h"

namespace qnv {

int32_t CountNorBlocks(uint32_t start, uint32_t length) {
  // No parameter blocks at the bottom of this part; four at the top.
  constexpr uint32_t low = 0;
  constexpr uint32_t high = NOR_PARAM_AREA_START;
  const uint32_t end = start + length;  // wraps like the phone's 32-bit address
  int32_t count = 0;
  for (uint32_t a = start; a < end;) {
    const uint32_t step = (a < low || a >= high) ? NOR_PARAM_BLOCK : NOR_MAIN_BLOCK;
    if (a > UINT32_MAX - step) {  // would wrap: the last block
      ++count;
      break;
    }
    a += step;
    ++count;
  }
  return count;
}

int32_t CountNandBlocks(uint32_t /*start*/, uint32_t length) {
  return static_cast<int32_t>((static_cast<uint64_t>(length) + NAND_UNIT - 1) / NAND_UNIT);
}

uint32_t NorBlockStart(uint32_t address) {
  if (address >= NOR_PARAM_AREA_START) {
    if (address >= NOR_FLASH_SIZE) return address - address % NOR_MAIN_BLOCK;
    return address - address % NOR_PARAM_BLOCK;
  }
  return address - address % NOR_MAIN_BLOCK;
}

}  // namespace qnv
