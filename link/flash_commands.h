#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "link/baud_code.h"
#include "link/command_frame.h"
#include "link/result_code.h"
#include "link/serial_link.h"
#include "platform/clock.h"

namespace qnv {

// The short one-frame commands of a running flash driver. Pauses are
// protocol milliseconds on the link's cancel token.

// FC_NandEraseAll, then waits (30 per byte) for 'F' and then for 0xB9, other
// bytes skipped; 1000 ms. 0 once both marks came; a send failure (after the
// waits: the frame may have gone out), or the receive's code (RC_NO_RESPONSE
// on silence) when a mark never came, as for the partial erase.
[[nodiscard]] ResultCode NandEraseAll(SerialLink& link);

// FC_NandPartialErase(start, length); on success 1000 ms, then waits for 'F'
// (30 per byte) and for 0xB9 (60 per byte), other bytes skipped. 0 once both
// marks came; a send failure, or the receive's code (RC_NO_RESPONSE on
// silence) when a mark never came.
[[nodiscard]] ResultCode NandPartialErase(SerialLink& link, uint32_t start, uint32_t length);

// FC_NorErase announcing 0x10000 bytes for address 0 (boot-loader area) and
// 0x20000 for any other address. Nothing is read back.
[[nodiscard]] ResultCode NorErase(SerialLink& link, uint32_t address);

// FC_NandFlashId or FC_NorFlashId, then 1000 ms. The caller receives the
// one-byte flash type itself.
[[nodiscard]] ResultCode QueryFlashId(SerialLink& link, bool nand);

// The local date as the phone wants it: "YYYYMMDD", no terminator.
std::array<char, 8> DateDigits(const platform::LocalDateTime& date);

// FC_SetDate, 500 ms, the eight date digits, 1000 ms. Returns the result of
// sending the digits; a date that is not exactly 8 characters is refused
// with RC_INVALID_ARGUMENT before anything is sent.
[[nodiscard]] ResultCode SendDate(SerialLink& link, std::string_view date);

// FC_SetBaudRate(code, 1 when raising to the working speed, 0 when returning
// to the base speed), then 1000 ms. The host changes its own speed after.
[[nodiscard]] ResultCode SetTargetBaudRate(SerialLink& link, BaudCode code, bool raising);

// FC_Reconnect; no pause.
[[nodiscard]] ResultCode SendReconnect(SerialLink& link);
// FC_Reboot, then 2000 ms.
[[nodiscard]] ResultCode RebootTarget(SerialLink& link);
// FC_HvzFormatSetting(0x00E00000, 0x00020000), then 1000 ms.
[[nodiscard]] ResultCode SendHvzFormatSetting(SerialLink& link);
// FC_RkdFormatSetting, then 5000 ms.
[[nodiscard]] ResultCode SendRkdFormatSetting(SerialLink& link);
// A frame with the given code and zero parameters; no pause.
[[nodiscard]] ResultCode SendFsCommand(SerialLink& link, uint32_t code);

constexpr uint32_t HVZ_FORMAT_START = 0x00E00000;
constexpr uint32_t HVZ_FORMAT_LENGTH = 0x00020000;

}  // namespace qnv
