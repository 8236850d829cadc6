#pragma once

#include <array>
#include <cstddef>

#include "app/control_ids.h"
#include "items/download_items.h"

// The window's side of the item table: the controls of each download item's
// row. The radio's place in the item group comes from the item's own row; the
// numbers here belong to the window alone.
namespace qnv::app {

struct ItemControls {
  ItemKey key;
  const char* caption = nullptr;  // text of the chooser button
  int pathBox = 0;                // the box showing the item's file path
  // The button that opens the file dialog; for an item with a flash area
  // also the area button whose font marks the area being written.
  int chooser = 0;
  int info = 0;        // INFO button; 0 for none
  int addressBox = 0;  // the typed-address rows' start address box beside "0 x"
  bool shown = true;   // the template hides the row
  bool enabled = true;
};

// In ItemKey order.
inline constexpr std::array<ItemControls, kItemCount> kItemControls = {{
    {.key = ItemKey::ImageSet,
     .caption = "&Imgset",
     .pathBox = ctl::PATH_IMGSET,
     .chooser = ctl::IMGSET,
     .info = ctl::INFO_IMGSET},
    {.key = ItemKey::Calset,
     .caption = "Calset",
     .pathBox = ctl::PATH_CALSET,
     .chooser = ctl::CALSET,
     .info = ctl::INFO_CALSET},
    {.key = ItemKey::Rsrc1,
     .caption = "Rsrc1",
     .pathBox = ctl::PATH_RSRC1,
     .chooser = ctl::RSRC1,
     .info = ctl::INFO_RSRC1},
    {.key = ItemKey::Rsrc2,
     .caption = "Rsrc2",
     .pathBox = ctl::PATH_RSRC2,
     .chooser = ctl::RSRC2,
     .info = ctl::INFO_RSRC2,
     .shown = false,
     .enabled = false},
    {.key = ItemKey::FileSystem,
     .caption = "File System",
     .pathBox = ctl::PATH_HVZ,
     .chooser = ctl::FILESYSTEM,
     .info = ctl::INFO_HVZ},
    {.key = ItemKey::EntireFlash,
     .caption = "HVZ Download",
     .pathBox = ctl::PATH_ENTIRE_FLASH,
     .chooser = ctl::HVZ_DOWNLOAD,
     .shown = false},
    {.key = ItemKey::ManualNor,
     .caption = "Ch. File",
     .pathBox = ctl::PATH_NOR_MANUAL,
     .chooser = ctl::NOR_CHOOSE_FILE,
     .addressBox = ctl::ADDRESS_NOR},
    {.key = ItemKey::ManualNand,
     .caption = "Ch. File",
     .pathBox = ctl::PATH_NAND_MANUAL,
     .chooser = ctl::NAND_CHOOSE_FILE,
     .addressBox = ctl::ADDRESS_NAND},
}};

constexpr const ItemControls& ControlsOf(ItemKey key) {
  return kItemControls[ItemIndex(key)];
}
// The item's radio in the item group.
constexpr int RadioOf(ItemKey key) {
  return ctl::kItemRadios[ItemInfo(key).choice];
}
constexpr int PathBoxOf(ItemKey key) {
  return ControlsOf(key).pathBox;
}
constexpr int ChooserOf(ItemKey key) {
  return ControlsOf(key).chooser;
}
// 0 for a row without INFO.
constexpr int InfoButtonOf(ItemKey key) {
  return ControlsOf(key).info;
}
// The area button of the item; 0 for an item without a flash area.
constexpr int AreaButtonOf(ItemKey key) {
  return ItemInfo(key).areas[0].Empty() ? 0 : ControlsOf(key).chooser;
}

namespace item_controls_detail {
constexpr size_t CountAreaButtons() {
  size_t count = 0;
  for (const DownloadItemInfo& item : kDownloadItems) count += AreaButtonOf(item.key) != 0 ? 1 : 0;
  return count;
}
constexpr bool MatchesTheItemTable() {
  for (size_t i = 0; i < kItemControls.size(); ++i) {
    const ItemControls& row = kItemControls[i];
    const DownloadItemInfo& item = kDownloadItems[i];
    if (row.key != item.key || row.chooser == 0 || row.pathBox == 0) return false;
    for (size_t j = i + 1; j < kItemControls.size(); ++j) {
      if (kItemControls[j].pathBox == row.pathBox) return false;
    }
    if ((row.info != 0) != HasInfo(item)) return false;
    if ((row.addressBox != 0) != item.typedAddress) return false;
  }
  return true;
}
}  // namespace item_controls_detail

static_assert(item_controls_detail::MatchesTheItemTable(),
              "one window row per item, with a path box of its own, and INFO and an address box "
              "where the item has them");

// The buttons whose font marks the flash area being written, in table order.
inline constexpr auto kAreaButtons = [] {
  std::array<int, item_controls_detail::CountAreaButtons()> ids{};
  size_t next = 0;
  for (const DownloadItemInfo& item : kDownloadItems) {
    if (AreaButtonOf(item.key) != 0) ids[next++] = AreaButtonOf(item.key);
  }
  return ids;
}();

}  // namespace qnv::app
