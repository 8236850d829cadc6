#pragma once

#include <cstddef>
#include <cstdint>

namespace qnv {

// The names the core and its front ends share for the phone's two flashes
// and its download items; the item table gives each item's facts.
enum class Flash : uint8_t { Nor, Nand };

// The download items, each a row of the item table. This is an item's one
// identity: its wire code, item-group row, stored settings, command line
// words and each front end's controls (the path box among them) follow from it.
enum class ItemKey {
  ImageSet,
  Calset,
  Rsrc1,
  Rsrc2,
  FileSystem,
  EntireFlash,
  ManualNor,
  ManualNand,
};
inline constexpr size_t kItemCount = 8;

constexpr size_t ItemIndex(ItemKey key) {
  return static_cast<size_t>(key);
}

}  // namespace qnv
