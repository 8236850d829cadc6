#pragma once

#include <cstdint>

namespace qnv {

// DownloadItem codes: the job started last.
enum : uint8_t {
  ITEM_IMGSET = 16,
  ITEM_CALSET = 17,
  ITEM_RSRC1 = 18,
  ITEM_RSRC2 = 19,
  ITEM_FILE_SYSTEM = 20,
  ITEM_ALL_IMAGES = 21,
  ITEM_MANUAL_NOR = 22,
  ITEM_NAND_ERASE = 24,
  ITEM_BOOTLOADER_ERASE = 25,
  ITEM_ENTIRE_FLASH = 26,
  ITEM_NOR_DUMP = 27,
  ITEM_NAND_DUMP = 28,
  ITEM_NOR_HVZ_ERASE = 32,
  ITEM_MANUAL_NAND = 48,
};

// Index of the checked radio button of the item group (downloadChoice).
enum DownloadChoice : int {
  CHOICE_NONE = -1,
  CHOICE_RSRC1 = 0,
  CHOICE_ALL_NAND = 1,
  CHOICE_RSRC2 = 2,
  CHOICE_FILE_SYSTEM = 3,
  CHOICE_ALL_NOR = 4,
  CHOICE_IMGSET = 5,
  CHOICE_CALSET = 6,
  CHOICE_ALL_NOR_NAND = 7,
  CHOICE_ENTIRE_FLASH = 8,
  CHOICE_MANUAL_NOR = 9,
  CHOICE_MANUAL_NAND = 10,
};

// Fixed flash addresses of the items (NOR for the image and calibration
// sets, NAND for the rest).
enum : uint32_t {
  IMGSET_NOR_ADDRESS = 0x20000,
  CALSET_NOR_ADDRESS = 0x1F40000,
  RSRC1_NAND_ADDRESS = 0x50000,
  RSRC2_NAND_ADDRESS = 0xB10000,
  HVZ_NAND_ADDRESS = 0xCC0000,
  ENTIRE_FLASH_NAND_ADDRESS = 0x970000,
};

// Exact length of an entire-flash dump: 329 blocks of 128 KiB data plus
// 4 KiB spare bytes.
constexpr uint32_t ENTIRE_FLASH_FILE_SIZE = 0x2A69000;

}  // namespace qnv
