#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qnv::sim {

// One flash chip's contents, erased (0xFF) until written. Kept in 64 KiB
// pages that exist only once written, so a fresh phone costs no memory and
// no time to set up.
class FlashArray {
 public:
  explicit FlashArray(size_t size);

  size_t size() const { return size_; }
  uint8_t at(size_t address) const;
  // Ranges are clipped to the chip.
  std::vector<uint8_t> Read(size_t address, size_t length) const;
  void Read(size_t address, uint8_t* out, size_t length) const;
  void Write(size_t address, const uint8_t* data, size_t length);
  void Write(size_t address, const std::vector<uint8_t>& data) {
    Write(address, data.data(), data.size());
  }
  void Erase(size_t address, size_t length);
  void EraseAll();

 private:
  static constexpr size_t kPage = 0x10000;
  size_t size_;
  std::vector<std::unique_ptr<uint8_t[]>> pages_;  // null: erased
};

// The phone's NOR flash, NAND flash with its spare area, and the date the
// tool last set. Programming overwrites bytes (the drivers erase what they
// program first).
class FlashStore {
 public:
  FlashStore();

  FlashArray nor;
  FlashArray nand;
  FlashArray spare;  // kNandSpareSize bytes per NAND erase block
  std::string date;  // "YYYYMMDD" of the last FC_SetDate

  static bool InRange(uint64_t address, uint64_t length, uint64_t size) {
    return address <= size && length <= size - address;
  }

  // Erases the whole NAND erase blocks that cover the range, spare included.
  void EraseNandBlocks(uint32_t address, uint32_t length);
  void EraseNandAll();

  // Files nor.bin, nand.bin, spare.bin, date.txt in dir. A missing file
  // leaves that part erased. Load fails only on a file of the wrong size.
  bool Load(const std::string& dir, std::string* error);
  bool Save(const std::string& dir, std::string* error) const;
};

}  // namespace qnv::sim
