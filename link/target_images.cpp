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

std::span<const LoaderImageLayout> LoaderImageLayouts() {
  static constexpr LoaderImageLayout kLayouts[] = {
      {&UsbFlashLoaderImage, 387644, true, 0x06200000},
      {&NorDriverImage, 8512, true, 0x08400800},
      {&NandDriverImage, 333116, true, 0x06100000},
      {&PrebootImage, 2056, true, 0x08400800},
      {&BootloaderImage, 54292, false, 0},
      {&SpeedStageImage, 7076, true, 0x08400800},
  };
  return kLayouts;
}

}  // namespace qnv
