#pragma once

#include <cstdint>

#include "link/result_code.h"
#include "link/serial_link.h"
#include "link/target_images.h"

namespace qnv {

// The answer that did not arrive (or is not in the flash-type table).
constexpr uint8_t FLASH_TYPE_UNKNOWN = 0xFF;

// One row of the flash-type table: the phone's one-byte answer to a flash-id
// query, the chip name and whether the chip is a NAND flash (else NOR).
struct FlashType {
  uint8_t code;
  const char* name;
  bool nand;
};
// The row of a byte, or null when the byte is unknown.
const FlashType* FindFlashType(uint8_t code);

// Sends the speed-stage program at 115,200 bit/s and tells it the link's
// selected BaudCode (the code byte itself). 0, 112 (speed not offered), 114
// (wrong answer) or a link error. The port is closed on every exit.
[[nodiscard]] ResultCode DownloadSpeedStage(SerialLink& link);

// Sends the preboot or a flash driver at 115,200 bit/s. After a driver it
// waits for it to start, asks its flash type and stores the answer in
// *flashType (FLASH_TYPE_UNKNOWN when none came; the preboot leaves it
// alone). 0, 112 (speed not offered or unknown kind) or a link error. The
// port is closed on every exit.
[[nodiscard]] ResultCode DownloadDriverImage(SerialLink& link, uint8_t kind, uint8_t* flashType);

// Boot-loader dialogue at the link's own speed: 'Z', then the phone's status
// bytes drive the exchange until it reports the end. 0, 108, 112, 114, 116
// or a link error. The port is closed on every exit.
[[nodiscard]] ResultCode TOOL_DownloadImage(SerialLink& link, uint32_t address);

// The address word the boot-loader download announces.
constexpr uint32_t BOOTLOADER_ADDRESS_WORD = 0xBABEFACE;

}  // namespace qnv
