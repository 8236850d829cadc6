#include "link/target_images.h"

namespace qnv {

const LoaderImage* LoaderImageOf(uint8_t kind) {
  switch (kind) {
    case LOAD_PREBOOT:
      return &PrebootImage;
    case LOAD_NOR_DRIVER:
      return &NorDriverImage;
    case LOAD_NAND_DRIVER:
      return &NandDriverImage;
    default:
      return nullptr;
  }
}

// LoaderImageLayouts() is generated with the images (link/images/embed_images.cmake).

}  // namespace qnv
