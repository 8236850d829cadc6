#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "link/result_code.h"
#include "link/serial_link.h"

namespace qnv {

// Handshake bytes of the phone's boot code.
enum : uint8_t {
  BOOT_SIGNAL = 0xA5,     // phone -> host: the boot code is listening
  DOWNLOAD_START = 0xC9,  // host -> phone: enter download mode; echoed back as the ACK
};

// The exchanges of catching the boot code, on an open link. Each returns a
// ResultCode and leaves the port open; the caller reports and closes.

// Receives single bytes until `wanted` arrives: 0. Otherwise the receive
// error (RC_NO_RESPONSE after the time-out, RC_COM_PORT_ERROR on a port
// failure or cancel). *last is the last byte received, 0xFF when none came,
// so a silent phone and one that sent only 0xFF look the same.
[[nodiscard]] ResultCode WaitForByte(SerialLink& link, uint8_t wanted, uint8_t timeoutFactor,
                                     uint8_t* last);

// Waits for BOOT_SIGNAL (time-out BOOT_SIGNAL_TIMEOUT); see WaitForByte.
[[nodiscard]] ResultCode WaitForBootSignal(SerialLink& link, uint8_t* last);
// Writes DOWNLOAD_START in a single port call: 0, or RC_COM_PORT_ERROR when
// the call failed or moved nothing.
[[nodiscard]] ResultCode SendDownloadStart(SerialLink& link);
// Waits for the echoed DOWNLOAD_START (time-out DOWNLOAD_ACK_TIMEOUT).
[[nodiscard]] ResultCode WaitForDownloadAck(SerialLink& link, uint8_t* last);

// Called after each piece of the USB flash loader with the bytes sent so far
// and the loader's length.
using LoaderPieceCallback = std::function<void(size_t sent, size_t total)>;

// Sends the USB flash loader in USB_LOADER_PIECE_SIZE pieces. Every piece is
// sent even when one before failed (the flash checks that follow find a
// loader that did not start); returns the first piece's failure, else 0.
[[nodiscard]] ResultCode SendUsbFlashLoader(SerialLink& link, const LoaderPieceCallback& onPiece);

// Asks the running USB loader for the NOR or NAND flash type and receives
// the one-byte answer into *answer (untouched when none came).
[[nodiscard]] ResultCode ReadFlashType(SerialLink& link, bool nand, uint8_t* answer);

}  // namespace qnv
