/*
 * Returns the area button of the item whose flash area holds the address, or 0 when none does.
 */
#include "app/area_marks.h"

#include "app/item_controls.h"
#include "items/download_items.h"

namespace qnv::app {

int AreaButtonFor(Flash flash, uint32_t address) {
  const DownloadItemInfo* item = ItemAtArea(flash, address);
  return item == nullptr ? 0 : AreaButtonOf(item->key);
}

}  // namespace qnv::app
