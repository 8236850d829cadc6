#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qnv::sim {

// The phone's NOR flash, NAND flash with its spare area, and the date the
// tool last set. Erased bytes are 0xFF. Programming overwrites bytes (the
// drivers erase what they program first).
class FlashStore {
 public:
  FlashStore();

  std::vector<uint8_t> nor;
  std::vector<uint8_t> nand;
  std::vector<uint8_t> spare;  // kNandSpareSize bytes per NAND erase block
  std::string date;            // "YYYYMMDD" of the last FC_SetDate

  static bool InRange(uint64_t address, uint64_t length, uint64_t size) {
    return address <= size && length <= size - address;
  }

  void EraseNor(uint32_t address, uint32_t length);
  // Erases the whole NAND erase blocks that cover the range, spare included.
  void EraseNandBlocks(uint32_t address, uint32_t length);
  void EraseNandAll();

  // Files nor.bin, nand.bin, spare.bin, date.txt in dir. A missing file
  // leaves that part erased. Load fails only on a file of the wrong size.
  bool Load(const std::string& dir, std::string* error);
  bool Save(const std::string& dir, std::string* error) const;
};

}  // namespace qnv::sim
