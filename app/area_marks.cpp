#include "app/area_marks.h"

#include "app/control_ids.h"

namespace qnv::app {

int AreaButtonFor(int flashKind, uint32_t address) {
  if (flashKind == 1) {
    if ((address >= 0x20000 && address < 0x1EB0000) ||
        (address >= 0x1F80000 && address < 0x2000000)) {
      return ctl::IMGSET;
    }
    if (address >= 0x1F40000 && address <= 0x1F5FFFF) return ctl::CALSET;
    return 0;
  }
  if (flashKind == 2) {
    if (address < 0xAC0000) return ctl::RSRC1;
    if (address < 0xCC0000) return ctl::RSRC2;
    if (address < 0xDC0000) return ctl::FILESYSTEM;
  }
  return 0;
}

}  // namespace qnv::app
