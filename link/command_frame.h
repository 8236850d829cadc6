#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/protocol_timings.h"
#include "link/result_code.h"
#include "link/serial_link.h"

namespace qnv {

// Command codes the host sends to a running flash driver. Every code has the
// form 0xFFFFxxxx.
enum : uint32_t {
  FC_NorProgram = 0xFFFF0000,
  FC_NorRead = 0xFFFF0001,
  FC_NorErase = 0xFFFF0002,
  FC_NorFlashId = 0xFFFF0003,
  FC_NandProgram = 0xFFFF0004,
  FC_NandRead = 0xFFFF0005,
  FC_NandEraseAll = 0xFFFF0006,
  FC_NandFlashId = 0xFFFF0007,
  FC_HvzFormatSetting = 0xFFFF0008,
  FC_NandPartialErase = 0xFFFF0013,
  FC_RkdFormatSetting = 0xFFFF0014,
  FC_SetBaudRate = 0xFFFF0016,
  FC_Reconnect = 0xFFFF0017,
  FC_Reboot = 0xFFFF0018,
  FC_SetDate = 0xFFFF0019,

  // File-system family (0xFFFF0020..0xFFFF0031): plain frames with zero
  // parameters; their records and answers belong to the file-system
  // population.
  FC_FileSystemFirst = 0xFFFF0020,
  FC_HvzMount = 0xFFFF0020,
  FC_HvzSetTime = 0xFFFF0021,
  FC_HvzCreateDir = 0xFFFF0022,
  FC_HvzVersion = 0xFFFF0023,
  FC_HvzReleaseVersion = 0xFFFF0024,
  FC_HvzNoReleaseVersion = 0xFFFF0025,
  FC_HvzCreateFile = 0xFFFF0026,
  FC_HvzFileData = 0xFFFF0027,
  FC_HvzFormat = 0xFFFF0028,
  FC_HvzComplete = 0xFFFF0029,
  FC_HvzUnmount = 0xFFFF002A,
  FC_HvzStatusCheck = 0xFFFF0030,
  FC_HvzImageChecksum = 0xFFFF0031,
  FC_FileSystemLast = 0xFFFF0031,
};

// Status characters from the phone.
enum : uint8_t {
  FP_ImageOK = 0x26,          // '&' command or header accepted; host answers FP_Ack
  FP_SectorOK = 0x27,         // a block was written
  FP_Failed = 0x28,           // '(' the phone failed the operation
  FP_Finished = 0x29,         // ')' the operation is complete
  FP_Resend = 0x2A,           // '*' send the last block again
  FP_AddrWrong = 0x2B,        // '+' start address not acceptable
  FP_ImageTooLarge = 0x2C,    // ',' length does not fit
  FP_ReturnBlockSize = 0x2E,  // '.' a 4-byte big-endian block size follows
};

// Bytes from the host.
enum : uint8_t {
  FP_Ack = 0x2D,        // '-' answer to FP_ImageOK and FP_SectorOK
  FP_UsbFinish = 0xAB,  // once after FP_Finished of a NAND program over USB
};

constexpr uint32_t FRAME_TRAILER = 0xFF00FF00;
constexpr size_t COMMAND_FRAME_SIZE = 16;

// Sixteen bytes on the wire: four 32-bit words, most significant byte first.
struct CommandFrame {
  uint32_t code = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  uint32_t trailer = FRAME_TRAILER;

  std::array<uint8_t, COMMAND_FRAME_SIZE> Encode() const;
  // Reads the four words back; no check of the code or the trailer.
  static CommandFrame Decode(const uint8_t* bytes);
  bool operator==(const CommandFrame&) const = default;
};

// Big-endian 32-bit words, as every number of this protocol travels.
void PutBigEndian32(uint8_t* out, uint32_t value);
uint32_t GetBigEndian32(const uint8_t* in);

// Sends one frame as a single 16-byte LinkSend with time-out 8.
[[nodiscard]] ResultCode SendCommandFrame(SerialLink& link, uint32_t code, uint32_t param1,
                                          uint32_t param2);

// Single bytes and words of the exchange, time-out 8 unless given.
[[nodiscard]] ResultCode SendByte(SerialLink& link, uint8_t value,
                                  uint8_t timeoutFactor = FRAME_TIMEOUT);
[[nodiscard]] ResultCode ReceiveByte(SerialLink& link, uint8_t* value,
                                     uint8_t timeoutFactor = FRAME_TIMEOUT);
[[nodiscard]] ResultCode ReceiveWord(SerialLink& link, uint32_t* value,
                                     uint8_t timeoutFactor = FRAME_TIMEOUT);

}  // namespace qnv
