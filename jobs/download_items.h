#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "jobs/job_outcome.h"
#include "jobs/operator_view.h"

namespace qnv {

struct JobContext;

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

enum class Flash : uint8_t { Nor, Nand };

// The file items of the window's rows, each a row of the item table.
enum class ItemKey {
  ImageSet,     // "&Imgset"
  Calset,       // "Calset"
  Rsrc1,        // "Rsrc1"
  Rsrc2,        // "Rsrc2"
  FileSystem,   // "File System"
  EntireFlash,  // "HVZ Download"
  ManualNor,    // NOR "Ch. File"
  ManualNand,   // NAND "Ch. File"
};

// The INFO buttons at the end of the file rows (their control numbers).
enum class InfoButton {
  None = 0,
  ImageSet = IDC_INFO_IMGSET,
  Calset = IDC_INFO_CALSET,
  Rsrc1 = IDC_INFO_RSRC1,
  Rsrc2 = IDC_INFO_RSRC2,
  FileSystem = IDC_INFO_FILESYSTEM,
};

// Everything the tool knows about one download item. One row per item;
// the checks, steps, choosers, INFO, the window's path boxes and the
// command line all read it.
struct DownloadItemInfo {
  ItemKey key;
  uint8_t code;           // DownloadItem code of its own job
  DownloadChoice choice;  // its own row in the item group
  Flash flash;
  uint32_t address;   // flash address; 0 for the rows with a typed address
  bool typedAddress;  // the manual rows: the address comes from the address box

  // The file the job writes and its size, as the last check measured it.
  std::string JobContext::*path;
  uint32_t JobContext::*size;
  // The file shown in the Filename and CheckSum boxes and read by INFO; the
  // file-system row keeps it apart from the population image.
  std::string JobContext::*boxPath;

  // Checks of the item's own row.
  uint32_t sizeLimit;    // largest accepted size; 0 for none
  bool exactSize;        // sizeLimit is the only accepted size
  const char* missing2;  // second message after "Check the file location"; null for none
  uint32_t flashEnd;     // typed-address rows: the image must end at or below
  const char* tooBig;    // ... or this is shown

  // Chooser of the row.
  int pathBox;                // edit box of the path
  const char* settingsKey;    // stored setting of the path
  const char* chooseFailure;  // shown when the chosen file cannot be used
  bool keyAlways;             // the setting is written even when the file cannot be opened
  const char* filter;         // file dialog filter

  // INFO button of the row.
  InfoButton info;
  const char* infoNotSelected;
  const char* infoOpenFailed;
  const char* infoCaption;

  // The step's log texts and its name in a job result.
  const char* header;
  const char* startLine;  // the typed-address rows format their own
  JobStep step;

  const char* commandWord;  // the command line's name of the item
  const char* infoWord;     // its name for INFO when that differs; null otherwise
};

// The table, in ItemKey order.
std::span<const DownloadItemInfo> DownloadItems();
const DownloadItemInfo& ItemInfo(ItemKey key);
// The row whose own job has this DownloadItem code, or null.
const DownloadItemInfo* ItemByCode(uint8_t code);
// The row of an INFO button, or null.
const DownloadItemInfo* ItemByInfo(InfoButton button);

// Progress units (flash blocks) of writing `length` bytes of the item's
// flash from `start`.
int32_t CountItemUnits(const DownloadItemInfo& item, uint32_t start, uint32_t length);

}  // namespace qnv
