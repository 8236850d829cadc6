#include "app/area_marks.h"

#include "app/item_controls.h"
#include "items/download_items.h"

namespace qnv::app {

int AreaButtonFor(int flashKind, uint32_t address) {
  if (flashKind != FlashKindOf(Flash::Nor) && flashKind != FlashKindOf(Flash::Nand)) return 0;
  const Flash flash = flashKind == FlashKindOf(Flash::Nor) ? Flash::Nor : Flash::Nand;
  const DownloadItemInfo* item = ItemAtArea(flash, address);
  return item == nullptr ? 0 : AreaButtonOf(item->key);
}

}  // namespace qnv::app
