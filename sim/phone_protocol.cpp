/*
 * Turns raw wire values into something the simulator can log or act on. Command codes become names
 * for the wire log, speed codes become bit rates, and an 8-byte image header is matched against a
 * fixed table of known target images.
 */
#include "sim/phone_protocol.h"

namespace qnv::sim::wire {

// Returns a string literal, so the pointer stays valid for the whole run. Codes in the gaps
// between the listed ones, such as 0xFFFF0009, give null, and the caller has to check for that
// before printing.
const char* CommandName(uint32_t code) {
  switch (code) {
    case kNorProgram:
      return "FC_NorProgram";
    case kNorRead:
      return "FC_NorRead";
    case kNorErase:
      return "FC_NorErase";
    case kNorFlashId:
      return "FC_NorFlashId";
    case kNandProgram:
      return "FC_NandProgram";
    case kNandRead:
      return "FC_NandRead";
    case kNandEraseAll:
      return "FC_NandEraseAll";
    case kNandFlashId:
      return "FC_NandFlashId";
    case kHvzFormatSetting:
      return "FC_HvzFormatSetting";
    case kNandPartialErase:
      return "FC_NandPartialErase";
    case kRkdFormatSetting:
      return "FC_RkdFormatSetting";
    case kSetBaudRate:
      return "FC_SetBaudRate";
    case kReconnect:
      return "FC_Reconnect";
    case kReboot:
      return "FC_Reboot";
    case kSetDate:
      return "FC_SetDate";
    case kHvzMount:
      return "FC_HvzMount";
    case kHvzSetTime:
      return "FC_HvzSetTime";
    case kHvzCreateDir:
      return "FC_HvzCreateDir";
    case kHvzVersion:
      return "FC_HvzVersion";
    case kHvzReleaseVersion:
      return "FC_HvzReleaseVersion";
    case kHvzNoReleaseVersion:
      return "FC_HvzNoReleaseVersion";
    case kHvzCreateFile:
      return "FC_HvzCreateFile";
    case kHvzFileData:
      return "FC_HvzFileData";
    case kHvzFormat:
      return "FC_HvzFormat";
    case kHvzComplete:
      return "FC_HvzComplete";
    case kHvzUnmount:
      return "FC_HvzUnmount";
    case kHvzStatusCheck:
      return "FC_HvzStatusCheck";
    case kHvzImageChecksum:
      return "FC_HvzImageChecksum";
    default:
      return nullptr;
  }
}

// An unknown code gives 0 rather than a guess: 0x8A gives 460800, while 0x89 gives 0.
uint32_t SpeedOfCode(uint8_t code) {
  switch (code) {
    case 0x88:
      return 115200;
    case 0x8A:
      return 460800;
    case 0x8B:
      return 921600;
    case 0x93:
      return 812000;
    default:
      return 0;
  }
}

namespace {
// Three entries share load address 0x08400800, so only the length tells NorDriver, Preboot and
// SpeedStage apart. Each (load address, length) pair has to stay unique, since the first match
// wins.
const ImageShape kImages[] = {
    {Image::UsbFlashLoader, "UsbFlashLoader", 0x06200000, 387644},
    {Image::NorDriver, "NorDriver", 0x08400800, 8512},
    {Image::NandDriver, "NandDriver", 0x06100000, 333116},
    {Image::Preboot, "Preboot", 0x08400800, 2056},
    {Image::SpeedStage, "SpeedStage", 0x08400800, 7076},
};

// Most significant byte first, whatever the host byte order: 06 20 00 00 gives 0x06200000.
uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
}  // namespace

const ImageShape* RecogniseImageHeader(const uint8_t header[8]) {
  const uint32_t load = Word(header);
  const uint32_t after = Word(header + 4);
  for (const ImageShape& shape : kImages) {
    // The second word counts only the bytes after the header. For example, header 06 20 00 00 00
    // 05 EA 34 has 0x5EA34 = 387636 = 387644 - 8, so it matches UsbFlashLoader.
    if (shape.loadAddress == load && shape.length - 8 == after) return &shape;
  }
  return nullptr;
}

std::span<const ImageShape> ImageShapes() {
  return kImages;
}

}  // namespace qnv::sim::wire
