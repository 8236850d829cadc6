/*
 * Holds one fixed table of the eight download items, one row per ItemKey, and answers lookups into
 * it by key, code, command word or INFO button. Each row bundles the item's flash kind, address,
 * context members, size rule, chooser filter, path box, settings key and messages. The other
 * modules read all of these through DownloadItemInfo.
 */
#include "jobs/download_items.h"

#include <array>

#include "jobs/choosers.h"
#include "jobs/job_context.h"
#include "jobs/unit_counts.h"

namespace qnv {
namespace {

// Filter shared by the two manual rows.
constexpr const char* kImageFilter = "?.img File(*.img)|*.img|*.*|*.*||";

// Rows are positional aggregates in ItemKey order, and ItemInfo indexes by key. Adding or moving a
// row must keep that order, which the static_assert below checks. The manual rows have 0 in the
// address column and true after it, because their start address is typed rather than fixed.
constexpr std::array<DownloadItemInfo, 8> kItems = {{
    {ItemKey::ImageSet,
     ITEM_IMGSET,
     CHOICE_IMGSET,
     Flash::Nor,
     IMGSET_NOR_ADDRESS,
     false,
     &JobContext::m_strImageFileName,
     &JobContext::imageSetSize,
     &JobContext::m_strImageFileName,
     0x1E8FFFF,
     false,
     "Verify a path of W381_imgset file",
     0,
     nullptr,
     IDC_PATH_IMGSET,
     "m_strImageFileName",
     "Image File Size Error",
     false,
     "Image File(*.img)|*.img|*.*|*.*||",
     InfoButton::ImageSet,
     "imgset file not selected",
     "Image File open Error",
     "Build Information",
     "\n  * NOR : Imgset Download",
     "\n    imgset Download start!!\n",
     "Imgset Download",
     "imgset"},
    {ItemKey::Calset,
     ITEM_CALSET,
     CHOICE_CALSET,
     Flash::Nor,
     CALSET_NOR_ADDRESS,
     false,
     &JobContext::m_strParamDepFileName,
     &JobContext::calsetSize,
     &JobContext::m_strParamDepFileName,
     0x1FFFF,
     false,
     "Verify a path of W381_calset file",
     0,
     nullptr,
     IDC_PATH_CALSET,
     "m_strParamDepFileName",
     "Image File Size Error",
     true,
     "sysparm_dep.img File(*.img)|*.img|*.*|*.*||",
     InfoButton::Calset,
     "Calset file not selected",
     "Calset File open Error",
     "Calset Information",
     "\n  * NOR : Calset Download",
     "\n    Now W381_calset Downloading start!!\n",
     "Calset Download",
     "calset"},
    {ItemKey::Rsrc1,
     ITEM_RSRC1,
     CHOICE_RSRC1,
     Flash::Nand,
     RSRC1_NAND_ADDRESS,
     false,
     &JobContext::m_strRscrFileName,
     &JobContext::rsrc1Size,
     &JobContext::m_strRscrFileName,
     0x8FFFFF,
     false,
     nullptr,
     0,
     nullptr,
     IDC_PATH_RSRC1,
     "m_strRscrFileName",
     "File open failed",
     true,
     "Rscr.cnt File(*.rc1)|*.rc1|*.*|*.*||",
     InfoButton::Rsrc1,
     "Rsrc file not selected",
     "Rsrc File open Error",
     "Rsrc Information",
     "\n  * NAND : Rsrc1 Download",
     "\n    Now Rsrc1 Download start!!\n",
     "Rsrc1 Download",
     "rsrc1"},
    {ItemKey::Rsrc2,
     ITEM_RSRC2,
     CHOICE_RSRC2,
     Flash::Nand,
     RSRC2_NAND_ADDRESS,
     false,
     &JobContext::m_strRscr2FileName,
     &JobContext::rsrc2Size,
     &JobContext::m_strRscr2FileName,
     0x1FFFFF,
     false,
     nullptr,
     0,
     nullptr,
     IDC_PATH_RSRC2,
     "m_strRscr2FileName",
     "File open failed",
     true,
     "Rscr2.cnt File(*.rc2)|*.rc2|*.*|*.*||",
     InfoButton::Rsrc2,
     "Rsrc2 file not selected",
     "Rsrc2 File open Error",
     "Rsrc2 Information",
     "\n  * NAND : Rsrc2 Download",
     "\n    Now Rsrc2 Download start!!\n",
     "Rsrc2 Download",
     "rsrc2"},
    {ItemKey::FileSystem,
     ITEM_FILE_SYSTEM,
     CHOICE_FILE_SYSTEM,
     Flash::Nand,
     HVZ_NAND_ADDRESS,
     false,
     &JobContext::m_strOgmPath,
     &JobContext::hvzSize,
     &JobContext::m_strFactoryFSFileName,
     0,
     false,
     nullptr,
     0,
     nullptr,
     IDC_PATH_FILESYSTEM,
     "m_strOgmPath",
     "Fail to open OGM file!",
     false,
     "HVZ Files (*.hvz)|*.hvz|All Files (*.*)|*.*||",
     InfoButton::FileSystem,
     "FactoryFS file not selected",
     "FactoryFS File open Error",
     "FactoryFS Information",
     "\n  * NAND : HVZ Format & Download",
     "\n    Now HVZ Download start!!\n",
     "HVZ Format & Download",
     "hvz"},
    {ItemKey::EntireFlash,
     ITEM_ENTIRE_FLASH,
     CHOICE_ENTIRE_FLASH,
     Flash::Nand,
     ENTIRE_FLASH_NAND_ADDRESS,
     false,
     &JobContext::m_strEntireFlashFileName,
     &JobContext::entireFlashSize,
     &JobContext::m_strEntireFlashFileName,
     ENTIRE_FLASH_FILE_SIZE,
     true,
     nullptr,
     0,
     nullptr,
     IDC_PATH_ENTIRE_FLASH,
     "m_strEntireFlashFileName",
     "File open failed",
     false,
     "*.dmp File(*.dmp)|*.dmp|*.*|*.*||",
     InfoButton::None,
     nullptr,
     nullptr,
     nullptr,
     "\n  * NAND : Entire Flash Download",
     "\n    Now HVZ Flash Download start!!\n",
     "Entire Flash Download",
     "entire"},
    {ItemKey::ManualNor,
     ITEM_MANUAL_NOR,
     CHOICE_MANUAL_NOR,
     Flash::Nor,
     0,
     true,
     &JobContext::m_strManualImage,
     &JobContext::manualNorSize,
     &JobContext::m_strManualImage,
     0,
     false,
     nullptr,
     0x1FFFFFF,
     "Image file size too big",
     IDC_PATH_MANUAL_NOR,
     "m_strManualImage",
     "Image File Size Error",
     true,
     kImageFilter,
     InfoButton::None,
     nullptr,
     nullptr,
     nullptr,
     "\n  * NOR : Manual Download",
     nullptr,
     "NOR Manual Download",
     "nor"},
    {ItemKey::ManualNand,
     ITEM_MANUAL_NAND,
     CHOICE_MANUAL_NAND,
     Flash::Nand,
     0,
     true,
     &JobContext::m_strManualNandImage,
     &JobContext::manualNandSize,
     &JobContext::m_strManualNandImage,
     0,
     false,
     nullptr,
     0x2000000,
     "Image file size too big",
     IDC_PATH_MANUAL_NAND,
     "m_strManualNandImage",
     "Image File Size Error",
     true,
     kImageFilter,
     InfoButton::None,
     nullptr,
     nullptr,
     nullptr,
     "\n  * NAND : Manual Download",
     nullptr,
     "NAND Manual Download",
     "nand"},
}};

// Evaluated at compile time: row i must hold the key whose value is i.
constexpr bool TableIsInKeyOrder() {
  for (size_t i = 0; i < kItems.size(); ++i) {
    if (static_cast<size_t>(kItems[i].key) != i) return false;
  }
  return true;
}
static_assert(TableIsInKeyOrder(), "rows must follow the ItemKey order");

}  // namespace

std::span<const DownloadItemInfo> DownloadItems() {
  return kItems;
}

// Indexes directly by the key's value; the static_assert makes row i the one for key i.
const DownloadItemInfo& ItemInfo(ItemKey key) {
  return kItems[static_cast<size_t>(key)];
}

// Linear search over the eight rows: the first match wins, and the result is null when no row has
// the code.
const DownloadItemInfo* ItemByCode(uint8_t code) {
  for (const DownloadItemInfo& item : kItems) {
    if (item.code == code) return &item;
  }
  return nullptr;
}

// Exact, case-sensitive comparison with each row's command word; null when none matches.
const DownloadItemInfo* ItemByWord(std::string_view word) {
  for (const DownloadItemInfo& item : kItems) {
    if (word == item.commandWord) return &item;
  }
  return nullptr;
}

// Three rows carry InfoButton::None, so None is answered with null up front instead of returning
// the entire-flash row, the first of them.
const DownloadItemInfo* ItemByInfo(InfoButton button) {
  if (button == InfoButton::None) return nullptr;
  for (const DownloadItemInfo& item : kItems) {
    if (item.info == button) return &item;
  }
  return nullptr;
}

// NAND counts 64 KiB units rounded up, so 0x10001 bytes gives 2. NOR counts blocks from the start
// address: 32 KiB in the top parameter area and 128 KiB below it, so 0x20000 bytes from 0 gives 1.
int32_t CountItemUnits(const DownloadItemInfo& item, uint32_t start, uint32_t length) {
  return item.flash == Flash::Nor ? CountNorBlocks(start, length) : CountNandBlocks(start, length);
}

}  // namespace qnv
