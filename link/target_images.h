#pragma once

#include <cstdint>
#include <span>

namespace qnv {

// One program the downloader uploads into the phone's RAM. The bytes are
// opaque target code, sent exactly as stored; all but the boot loader begin
// with two big-endian words: the load address on the phone, then the number
// of bytes after this 8-byte header.
struct LoaderImage {
  const char* fileName;  // the file it was built from
  std::span<const uint8_t> bytes;

  uint32_t Length() const { return static_cast<uint32_t>(bytes.size()); }
  const uint8_t* Data() const { return bytes.data(); }
};

// Built into the program at compile time; never read from disk.
extern const LoaderImage UsbFlashLoaderImage;  // USB flash loader
extern const LoaderImage NorDriverImage;       // NOR flash driver for UART jobs
extern const LoaderImage NandDriverImage;      // NAND flash driver for UART jobs
extern const LoaderImage PrebootImage;         // sent just before the NAND driver
extern const LoaderImage BootloaderImage;      // the phone's boot loader, no header
extern const LoaderImage SpeedStageImage;      // switches the phone's line speed

// True when the built-in stand-ins were embedded: they only drive the
// simulator and are no programs for a real phone.
extern const bool TargetImagesAreStandIns;

// Selector of DownloadDriverImage.
enum LoaderKind : uint8_t {
  LOAD_NAND_DRIVER = 0x20,  // ' '
  LOAD_PREBOOT = 0x21,      // '!'
  LOAD_NOR_DRIVER = 0x22,   // '"'
};

// The image sent for a kind; null for any other byte.
const LoaderImage* LoaderImageOf(uint8_t kind);

// What every image must look like (the build checks real images the same
// way), in the order of link/images/target_images.cmake, generated from it.
struct LoaderImageLayout {
  const LoaderImage* image;
  uint32_t length;
  bool hasHeader;
  uint32_t loadAddress;  // when hasHeader
};
std::span<const LoaderImageLayout> LoaderImageLayouts();

}  // namespace qnv
