#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "session/item_key.h"
#include "session/job_outcome.h"

namespace qnv {

// DownloadItem codes of the jobs that are no single item's own: the job
// started last. An item's own code is in its row of the item table.
enum : uint8_t {
  ITEM_ALL_IMAGES = 21,
  ITEM_NAND_ERASE = 24,
  ITEM_BOOTLOADER_ERASE = 25,
  ITEM_NOR_DUMP = 27,
  ITEM_NAND_DUMP = 28,
  ITEM_NOR_HVZ_ERASE = 32,
};

// Index of the checked radio button of the item group (downloadChoice): the
// rows that write several items. An item's own row is in its table row.
enum DownloadChoice : int {
  CHOICE_NONE = -1,
  CHOICE_ALL_NAND = 1,
  CHOICE_ALL_NOR = 4,
  CHOICE_ALL_NOR_NAND = 7,
};

// Exact length of an entire-flash dump: 329 blocks of 128 KiB data plus
// 4 KiB spare bytes.
constexpr uint32_t ENTIRE_FLASH_FILE_SIZE = 0x2A69000;

// One value per item, looked up by its key (the items' paths and sizes).
template <class T>
class PerItem {
 public:
  T& operator[](ItemKey key) { return values_[ItemIndex(key)]; }
  const T& operator[](ItemKey key) const { return values_[ItemIndex(key)]; }

 private:
  std::array<T, kItemCount> values_{};
};

// A flash range from `first` to its last byte `last`.
struct FlashRange {
  uint32_t first = 0;
  uint32_t last = 0;  // 0: no range

  constexpr bool Empty() const { return last == 0; }
  constexpr bool Holds(uint32_t address) const {
    return !Empty() && address >= first && address <= last;
  }
};

// Everything the tool knows about one download item. One row per item; the
// checks, steps, choosers, INFO, the window and the command line read it.
struct DownloadItemInfo {
  ItemKey key;
  uint8_t code = 0;          // DownloadItem code of its own job
  int choice = CHOICE_NONE;  // its own row in the item group
  Flash flash = Flash::Nor;
  uint32_t address = 0;       // flash address; 0 for the rows with a typed address
  bool typedAddress = false;  // the manual rows: the address comes from the address box
  // The flash the item occupies: its area button marks it while it is
  // written, and the dump dialog offers it as a preset.
  std::array<FlashRange, 2> areas{};

  // The file: the stored setting of its path. The File System row's job
  // writes the file system the population builds from the chosen image (the
  // population's own path; the path box may name another image when the
  // image set filled it in); its chooser opens in that image's folder and
  // takes only an existing file.
  const char* settingsKey = nullptr;  // stored setting of the path box
  const char* chooserKey = nullptr;   // the chooser stores here instead; null: settingsKey
  // The section the image set's companions store the path in; null: the
  // settings section. One key has always been written with a lower-case 'l'.
  const char* companionSection = nullptr;
  bool population = false;

  // Checks of the item's own row.
  uint32_t sizeLimit = 0;          // largest accepted size; 0 for none
  bool exactSize = false;          // sizeLimit is the only accepted size
  const char* missing2 = nullptr;  // second message after "Check the file location"
  // Typed-address rows: no image may start in `protectedArea`, and the image
  // must end at or below `flashEnd`, or `tooBig` is shown.
  FlashRange protectedArea{};
  uint32_t flashEnd = 0;
  const char* tooBig = nullptr;
  // The START checks of the whole-phone job (null: the job writes no file of
  // this row): shown when the file is empty or missing.
  const char* startMissing = nullptr;
  const char* startVerify = nullptr;

  // Chooser of the row.
  const char* chooseFailure = nullptr;  // shown when the chosen file cannot be used
  const char* wrongSize = nullptr;      // exactSize rows: the chosen file has another size
  bool keyAlways = false;        // the setting is written even when the file cannot be opened
  const char* filter = nullptr;  // file dialog filter

  // INFO button of the row; null texts: the row has none.
  const char* infoNotSelected = nullptr;
  const char* infoOpenFailed = nullptr;
  const char* infoCaption = nullptr;
  bool buildInformation = false;  // INFO shows the build information, not size and checksum

  // The step's log texts and its name in a job result.
  const char* header = nullptr;
  const char* startLine = nullptr;  // the typed-address rows format their own
  JobStep step = JobStep::None;

  // The command line's names: the `download` word, the `info` word when it
  // differs (null otherwise) and the option that names the file of the
  // whole-phone jobs (null for none).
  const char* commandWord = nullptr;
  const char* infoWord = nullptr;
  const char* commandOption = nullptr;
};

// File dialog filter of the typed-address rows.
inline constexpr char kImageFilter[] = "?.img File(*.img)|*.img|*.*|*.*||";

// The item table, in ItemKey order.
inline constexpr std::array<DownloadItemInfo, kItemCount> kDownloadItems = {{
    {
        .key = ItemKey::ImageSet,
        .code = 16,
        .choice = 5,
        .flash = Flash::Nor,
        .address = 0x20000,
        .areas = {{{0x20000, 0x1EAFFFF}, {0x1F80000, 0x1FFFFFF}}},
        .settingsKey = "m_strImageFileName",
        .sizeLimit = 0x1E8FFFF,
        .missing2 = "Verify a path of W381_imgset file",
        .startMissing = "NOR : imgset - not existed",
        .startVerify = "Verify a path of W381_imgset file",
        .chooseFailure = "Image File Size Error",
        .filter = "Image File(*.img)|*.img|*.*|*.*||",
        .infoNotSelected = "imgset file not selected",
        .infoOpenFailed = "Image File open Error",
        .infoCaption = "Build Information",
        .buildInformation = true,
        .header = "\n  * NOR : Imgset Download",
        .startLine = "\n    imgset Download start!!\n",
        .step = JobStep::ImgsetDownload,
        .commandWord = "imgset",
        .commandOption = "--imgset",
    },
    {
        .key = ItemKey::Calset,
        .code = 17,
        .choice = 6,
        .flash = Flash::Nor,
        .address = 0x1F40000,
        .areas = {{{0x1F40000, 0x1F5FFFF}}},
        .settingsKey = "m_strParamDepFileName",
        .companionSection = "QuokkaDl",
        .sizeLimit = 0x1FFFF,
        .missing2 = "Verify a path of W381_calset file",
        .startMissing = "NOR: calset - not existed",
        .startVerify = "Verify a path of W381_calset file",
        .chooseFailure = "Image File Size Error",
        .keyAlways = true,
        .filter = "sysparm_dep.img File(*.img)|*.img|*.*|*.*||",
        .infoNotSelected = "Calset file not selected",
        .infoOpenFailed = "Calset File open Error",
        .infoCaption = "Calset Information",
        .header = "\n  * NOR : Calset Download",
        .startLine = "\n    Now W381_calset Downloading start!!\n",
        .step = JobStep::CalsetDownload,
        .commandWord = "calset",
        .commandOption = "--calset",
    },
    {
        .key = ItemKey::Rsrc1,
        .code = 18,
        .choice = 0,
        .flash = Flash::Nand,
        .address = 0x50000,
        .areas = {{{0x0, 0xABFFFF}}},
        .settingsKey = "m_strRscrFileName",
        .sizeLimit = 0x8FFFFF,
        .startMissing = "NAND : Rscr1 file not existed",
        .startVerify = "Verify a path of Rscr file",
        .chooseFailure = "File open failed",
        .keyAlways = true,
        .filter = "Rscr.cnt File(*.rc1)|*.rc1|*.*|*.*||",
        .infoNotSelected = "Rsrc file not selected",
        .infoOpenFailed = "Rsrc File open Error",
        .infoCaption = "Rsrc Information",
        .header = "\n  * NAND : Rsrc1 Download",
        .startLine = "\n    Now Rsrc1 Download start!!\n",
        .step = JobStep::Rsrc1Download,
        .commandWord = "rsrc1",
        .commandOption = "--rsrc1",
    },
    {
        .key = ItemKey::Rsrc2,
        .code = 19,
        .choice = 2,
        .flash = Flash::Nand,
        .address = 0xB10000,
        .areas = {{{0xAC0000, 0xCBFFFF}}},
        .settingsKey = "m_strRscr2FileName",
        .sizeLimit = 0x1FFFFF,
        .startMissing = "NAND : Rscr2 file not existed",
        .startVerify = "Verify a path of Rscr2 file",
        .chooseFailure = "File open failed",
        .keyAlways = true,
        .filter = "Rscr2.cnt File(*.rc2)|*.rc2|*.*|*.*||",
        .infoNotSelected = "Rsrc2 file not selected",
        .infoOpenFailed = "Rsrc2 File open Error",
        .infoCaption = "Rsrc2 Information",
        .header = "\n  * NAND : Rsrc2 Download",
        .startLine = "\n    Now Rsrc2 Download start!!\n",
        .step = JobStep::Rsrc2Download,
        .commandWord = "rsrc2",
        .commandOption = "--rsrc2",
    },
    {
        .key = ItemKey::FileSystem,
        .code = 20,
        .choice = 3,
        .flash = Flash::Nand,
        .address = 0xCC0000,
        .areas = {{{0xCC0000, 0xDBFFFF}}},
        .settingsKey = "m_strFactoryFSFileName",
        .chooserKey = "m_strOgmPath",
        .population = true,
        .startMissing = "NAND : FactoryFS file not existed",
        .startVerify = "Verify a path of FactoryFS file",
        .chooseFailure = "Fail to open OGM file!",
        .filter = "HVZ Files (*.hvz)|*.hvz|All Files (*.*)|*.*||",
        .infoNotSelected = "FactoryFS file not selected",
        .infoOpenFailed = "FactoryFS File open Error",
        .infoCaption = "FactoryFS Information",
        .header = "\n  * NAND : HVZ Format & Download",
        .startLine = "\n    Now HVZ Download start!!\n",
        .step = JobStep::FileSystemDownload,
        .commandWord = "fs",
        .infoWord = "hvz",
        .commandOption = "--fs",
    },
    {
        .key = ItemKey::EntireFlash,
        .code = 26,
        .choice = 8,
        .flash = Flash::Nand,
        .address = 0x970000,
        .settingsKey = "m_strEntireFlashFileName",
        .sizeLimit = ENTIRE_FLASH_FILE_SIZE,
        .exactSize = true,
        .chooseFailure = "File open failed",
        .wrongSize = "File size must be 62.75MB",
        .filter = "*.dmp File(*.dmp)|*.dmp|*.*|*.*||",
        .header = "\n  * NAND : Entire Flash Download",
        .startLine = "\n    Now HVZ Flash Download start!!\n",
        .step = JobStep::EntireFlashDownload,
        .commandWord = "entire",
    },
    {
        .key = ItemKey::ManualNor,
        .code = 22,
        .choice = 9,
        .flash = Flash::Nor,
        .typedAddress = true,
        .settingsKey = "m_strManualImage",
        .flashEnd = 0x1FFFFFF,
        .tooBig = "Image file size too big",
        .chooseFailure = "Image File Size Error",
        .keyAlways = true,
        .filter = kImageFilter,
        .header = "\n  * NOR : Manual Download",
        .step = JobStep::NorManualDownload,
        .commandWord = "nor",
    },
    {
        .key = ItemKey::ManualNand,
        .code = 48,
        .choice = 10,
        .flash = Flash::Nand,
        .typedAddress = true,
        .settingsKey = "m_strManualNandImage",
        // The NAND boot loader's protected blocks.
        .protectedArea = {0x14E0000, 0x14FFFFF},
        .flashEnd = 0x2000000,
        .tooBig = "Image file size too big",
        .chooseFailure = "Image File Size Error",
        .keyAlways = true,
        .filter = kImageFilter,
        .header = "\n  * NAND : Manual Download",
        .step = JobStep::NandManualDownload,
        .commandWord = "nand",
    },
}};

// The table, in ItemKey order.
constexpr std::span<const DownloadItemInfo> DownloadItems() {
  return kDownloadItems;
}
constexpr const DownloadItemInfo& ItemInfo(ItemKey key) {
  return kDownloadItems[ItemIndex(key)];
}

// Whether the row has an INFO button.
constexpr bool HasInfo(const DownloadItemInfo& item) {
  return item.infoCaption != nullptr;
}
// The stored setting the row's chooser writes.
constexpr const char* ChooserSettingsKey(const DownloadItemInfo& item) {
  return item.chooserKey != nullptr ? item.chooserKey : item.settingsKey;
}

// The rows a whole-phone job writes: for CHOICE_ALL_NOR the image set and
// the calibration set, for CHOICE_ALL_NAND Rsrc1 and the file system, all
// four for CHOICE_ALL_NOR_NAND, and for CHOICE_NONE (START with "Auto All
// Download") every row with a START check, in table order. The calibration
// set only `withCalset`.
std::vector<ItemKey> WholePhoneItems(int choice, bool withCalset);

// The row whose own job has this DownloadItem code, or null.
const DownloadItemInfo* ItemByCode(uint8_t code);
// The row of this item-group row, or null (none, or a whole-phone row).
const DownloadItemInfo* ItemByChoice(int choice);
// The row whose area of `flash` holds `address`, or null.
const DownloadItemInfo* ItemAtArea(Flash flash, uint32_t address);
// The row of a command line `download` word (forInfo false) or `info` word
// (forInfo true: only rows with INFO), or null. Words are compared as given.
const DownloadItemInfo* ItemByCommandWord(std::string_view word, bool forInfo);
// The row of a whole-phone file option ("--imgset" ...), or null.
const DownloadItemInfo* ItemByCommandOption(std::string_view option);
// The row's `info` word.
const char* InfoWordOf(const DownloadItemInfo& item);

// Progress units (flash blocks) of writing `length` bytes of the item's
// flash from `start`.
int32_t CountItemUnits(const DownloadItemInfo& item, uint32_t start, uint32_t length);

}  // namespace qnv
