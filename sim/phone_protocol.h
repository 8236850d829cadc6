#pragma once

#include <cstdint>
#include <span>

// The bytes and words the phone's boot code, target programs and flash
// drivers understand, as seen from the phone.
//
// They are written out here again instead of taken from the tool's link/
// headers on purpose: the simulator stands in for the phone, so a wrong code
// or length in the tool must show up as a phone that refuses it, not be
// shared by both sides and pass unseen. tests/sim/wire_agreement_test.cpp
// checks that the two copies agree.
namespace qnv::sim::wire {

inline constexpr uint8_t kBootSignal = 0xA5;
inline constexpr uint8_t kDownloadStart = 0xC9;

// Status bytes the phone sends.
inline constexpr uint8_t kImageOK = 0x26;
inline constexpr uint8_t kSectorOK = 0x27;
inline constexpr uint8_t kFailed = 0x28;
inline constexpr uint8_t kFinished = 0x29;
inline constexpr uint8_t kResend = 0x2A;
inline constexpr uint8_t kAddrWrong = 0x2B;
inline constexpr uint8_t kImageTooLarge = 0x2C;
inline constexpr uint8_t kReturnBlockSize = 0x2E;
// Bytes the tool sends.
inline constexpr uint8_t kAck = 0x2D;
inline constexpr uint8_t kUsbFinish = 0xAB;

// Speed stage and boot-loader dialogue.
inline constexpr uint8_t kSpeedStageReady = 0x91;
inline constexpr uint8_t kSpeedStageSwitched = 0x92;
inline constexpr uint8_t kBootLoaderStart = 0x5A;  // 'Z'
inline constexpr uint32_t kBootLoaderAddressWord = 0xBABEFACE;
inline constexpr uint32_t kBootLoaderAreaSize = 0x10000;

// NAND erase end markers.
inline constexpr uint8_t kEraseStarted = 0x46;  // 'F'
inline constexpr uint8_t kEraseDone = 0xB9;

inline constexpr uint32_t kFrameTrailer = 0xFF00FF00;
inline constexpr uint32_t kRawNandAddress = 0x970000;
inline constexpr uint32_t kRawNandLength = 0x2920000;

enum Command : uint32_t {
  kNorProgram = 0xFFFF0000,
  kNorRead = 0xFFFF0001,
  kNorErase = 0xFFFF0002,
  kNorFlashId = 0xFFFF0003,
  kNandProgram = 0xFFFF0004,
  kNandRead = 0xFFFF0005,
  kNandEraseAll = 0xFFFF0006,
  kNandFlashId = 0xFFFF0007,
  kHvzFormatSetting = 0xFFFF0008,
  kNandPartialErase = 0xFFFF0013,
  kRkdFormatSetting = 0xFFFF0014,
  kSetBaudRate = 0xFFFF0016,
  kReconnect = 0xFFFF0017,
  kReboot = 0xFFFF0018,
  kSetDate = 0xFFFF0019,
  kHvzMount = 0xFFFF0020,
  kHvzSetTime = 0xFFFF0021,
  kHvzCreateDir = 0xFFFF0022,
  kHvzVersion = 0xFFFF0023,
  kHvzReleaseVersion = 0xFFFF0024,
  kHvzNoReleaseVersion = 0xFFFF0025,
  kHvzCreateFile = 0xFFFF0026,
  kHvzFileData = 0xFFFF0027,
  kHvzFormat = 0xFFFF0028,
  kHvzComplete = 0xFFFF0029,
  kHvzUnmount = 0xFFFF002A,
  kHvzStatusCheck = 0xFFFF0030,
  kHvzImageChecksum = 0xFFFF0031,
};

// Name of a command code for the wire log ("FC_NorProgram"), or null.
const char* CommandName(uint32_t code);

// File-system replies.
inline constexpr uint8_t kFsFormatted = 0xE1;
inline constexpr uint8_t kFsFormatError = 0xF2;
inline constexpr uint8_t kFsMounted = 0xDA;
inline constexpr uint8_t kFsMountRefused = 0xD9;
inline constexpr uint8_t kFsDirectoryDone = 0xDC;
inline constexpr uint8_t kFsNameRefused = 0xD8;
inline constexpr uint8_t kFsVersionOK = 0xE3;
inline constexpr uint8_t kFsFileDone = 0xDF;
inline constexpr uint8_t kFsCompleteOK = 0xED;
inline constexpr uint8_t kFsCompleteError = 0xF3;
inline constexpr uint8_t kFsStatusOK = 0xC5;
inline constexpr uint8_t kFsUnmounted = 0xE4;
inline constexpr uint32_t kFsChunk = 8196;
inline constexpr uint32_t kFsStatusReportSize = 44;

// The line speed a BaudCode names, 0 for an unknown code.
uint32_t SpeedOfCode(uint8_t code);

// The target programs the boot code takes, known by length and header.
enum class Image { None, UsbFlashLoader, NorDriver, NandDriver, Preboot, SpeedStage };
struct ImageShape {
  Image image;
  const char* name;
  uint32_t loadAddress;
  uint32_t length;  // whole image, header included
};
// Recognises an image by its 8-byte header (two big-endian words: load
// address, bytes after the header). Image::None when nothing matches.
const ImageShape* RecogniseImageHeader(const uint8_t header[8]);
// Every image the boot code takes (the boot loader, which comes without a
// header through its own dialogue, is not among them).
std::span<const ImageShape> ImageShapes();

}  // namespace qnv::sim::wire
