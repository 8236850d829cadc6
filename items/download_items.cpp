/*
 * Checks the item table at compile time and answers lookups on it. The static_asserts keep the
 * rules the lookups rely on: each row sits at its key's index, each row's code and item-group row
 * are its own, and no two areas of one flash overlap, so a lookup by code, choice or area matches
 * at most one row. Lookups scan in table order and return null when nothing matches.
 */
#include "items/download_items.h"

#include "items/unit_counts.h"

namespace qnv {
namespace {

// ItemInfo indexes the table by ItemIndex(key), so a misplaced row would hand back another item's
// data.
constexpr bool TableIsInKeyOrder() {
  for (size_t i = 0; i < kDownloadItems.size(); ++i) {
    if (ItemIndex(kDownloadItems[i].key) != i) return false;
  }
  return true;
}
static_assert(TableIsInKeyOrder(), "rows must follow the ItemKey order");

// Each item's code and item-group row are its own, and no row of the group
// that writes several items is an item's.
constexpr bool IdentitiesAreDistinct() {
  for (size_t i = 0; i < kDownloadItems.size(); ++i) {
    const DownloadItemInfo& item = kDownloadItems[i];
    // A row holding a whole-phone choice or a shared job code would make ItemByChoice or
    // ItemByCode answer for a job that writes several items.
    if (item.choice == CHOICE_NONE || item.choice == CHOICE_ALL_NAND ||
        item.choice == CHOICE_ALL_NOR || item.choice == CHOICE_ALL_NOR_NAND) {
      return false;
    }
    for (uint8_t other : {ITEM_ALL_IMAGES, ITEM_NAND_ERASE, ITEM_BOOTLOADER_ERASE, ITEM_NOR_DUMP,
                          ITEM_NAND_DUMP, ITEM_NOR_HVZ_ERASE}) {
      if (item.code == other) return false;
    }
    for (size_t j = i + 1; j < kDownloadItems.size(); ++j) {
      if (kDownloadItems[j].code == item.code || kDownloadItems[j].choice == item.choice) {
        return false;
      }
    }
  }
  return true;
}
static_assert(IdentitiesAreDistinct(), "an item's code and group row are its own");

// An area mark names one item: the areas of one flash never overlap.
constexpr bool AreasAreDisjoint() {
  for (size_t i = 0; i < kDownloadItems.size(); ++i) {
    for (size_t j = i; j < kDownloadItems.size(); ++j) {
      if (kDownloadItems[i].flash != kDownloadItems[j].flash) continue;
      for (size_t k = 0; k < kDownloadItems[i].areas.size(); ++k) {
        // Pairs run with i <= j; within one row only its later areas are compared, so no area
        // meets itself.
        for (size_t l = (i == j ? k + 1 : 0); l < kDownloadItems[j].areas.size(); ++l) {
          const FlashRange& x = kDownloadItems[i].areas[k];
          const FlashRange& y = kDownloadItems[j].areas[l];
          // Only an area ending at 0 is empty, so Rsrc1's area starting at 0 is still compared.
          if (x.Empty() || y.Empty()) continue;
          // Closed ranges overlap when each starts at or before the other's last byte.
          if (x.first <= y.last && y.first <= x.last) return false;
        }
      }
    }
  }
  return true;
}
static_assert(AreasAreDisjoint(), "the flash areas of the items must not overlap");

}  // namespace

const DownloadItemInfo* ItemByCode(uint8_t code) {
  for (const DownloadItemInfo& item : kDownloadItems) {
    if (item.code == code) return &item;
  }
  return nullptr;
}

std::vector<ItemKey> WholePhoneItems(int choice, bool withCalset) {
  std::vector<ItemKey> keys;
  if (choice == CHOICE_NONE) {
    for (const DownloadItemInfo& item : kDownloadItems) {
      // Without a group row, the rows with a START check come in table order: image set,
      // calibration set, Rsrc1, Rsrc2, file system.
      if (item.startMissing != nullptr) keys.push_back(item.key);
    }
  } else {
    // Rsrc2 belongs to no group row, and any other choice yields no rows.
    if (choice == CHOICE_ALL_NOR || choice == CHOICE_ALL_NOR_NAND) {
      keys.insert(keys.end(), {ItemKey::ImageSet, ItemKey::Calset});
    }
    if (choice == CHOICE_ALL_NAND || choice == CHOICE_ALL_NOR_NAND) {
      keys.insert(keys.end(), {ItemKey::Rsrc1, ItemKey::FileSystem});
    }
  }
  // Example: CHOICE_ALL_NOR_NAND without calset gives ImageSet, Rsrc1, FileSystem.
  std::erase_if(keys, [withCalset](ItemKey key) { return key == ItemKey::Calset && !withCalset; });
  return keys;
}

const DownloadItemInfo* ItemByChoice(int choice) {
  for (const DownloadItemInfo& item : kDownloadItems) {
    if (item.choice == choice) return &item;
  }
  return nullptr;
}

const DownloadItemInfo* ItemAtArea(Flash flash, uint32_t address) {
  for (const DownloadItemInfo& item : kDownloadItems) {
    if (item.flash != flash) continue;
    for (const FlashRange& area : item.areas) {
      if (area.Holds(address)) return &item;
    }
  }
  return nullptr;
}

const char* InfoWordOf(const DownloadItemInfo& item) {
  return item.infoWord != nullptr ? item.infoWord : item.commandWord;
}

const DownloadItemInfo* ItemByCommandWord(std::string_view word, bool forInfo) {
  for (const DownloadItemInfo& item : kDownloadItems) {
    // For info, the File System row answers to "hvz" rather than "fs", and the rows without INFO
    // are skipped.
    if (forInfo && !HasInfo(item)) continue;
    if (word == (forInfo ? InfoWordOf(item) : item.commandWord)) return &item;
  }
  return nullptr;
}

const DownloadItemInfo* ItemByCommandOption(std::string_view option) {
  for (const DownloadItemInfo& item : kDownloadItems) {
    if (item.commandOption != nullptr && option == item.commandOption) return &item;
  }
  return nullptr;
}

int32_t CountItemUnits(const DownloadItemInfo& item, uint32_t start, uint32_t length) {
  return item.flash == Flash::Nor ? CountNorBlocks(start, length) : CountNandBlocks(start, length);
}

}  // namespace qnv
