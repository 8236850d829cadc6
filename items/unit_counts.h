#pragma once

#include <cstdint>

namespace qnv {

// NOR flash: 32 MiB of 128 KiB blocks, the top 128 KiB (from 0x1FE0000) in
// four 32 KiB parameter blocks.
constexpr uint32_t NOR_FLASH_SIZE = 0x2000000;
constexpr uint32_t NOR_MAIN_BLOCK = 0x20000;
constexpr uint32_t NOR_PARAM_BLOCK = 0x8000;
constexpr uint32_t NOR_PARAM_AREA_START = NOR_FLASH_SIZE - 4 * NOR_PARAM_BLOCK;
constexpr uint32_t NAND_UNIT = 0x10000;

// Progress units (flash blocks) that writing or reading `length` bytes from
// flash address `start` reports.
int32_t CountNorBlocks(uint32_t start, uint32_t length);
int32_t CountNandBlocks(uint32_t start, uint32_t length);

// Start of the NOR block that holds `address`.
uint32_t NorBlockStart(uint32_t address);

}  // namespace qnv
