/*
 * Carries out the host side of catching the phone's boot code on an open link. The host waits for
 * the signal byte, sends the download-start byte and waits for its echo, then pushes the USB flash
 * loader in pieces and reads back the flash-type byte.
 */
#include "link/boot_handshake.h"

#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "link/target_images.h"

namespace qnv {

ResultCode WaitForByte(SerialLink& link, uint8_t wanted, uint8_t timeoutFactor, uint8_t* last) {
  *last = 0xFF;
  // Any byte other than the wanted one is skipped. The loop ends only on a match or on a receive
  // error.
  for (;;) {
    uint8_t byte = *last;
    if (const ResultCode rc = LinkReceive(link, &byte, 1, timeoutFactor); rc != RC_OK) return rc;
    *last = byte;
    if (byte == wanted) return RC_OK;
  }
}

ResultCode WaitForBootSignal(SerialLink& link, uint8_t* last) {
  return WaitForByte(link, BOOT_SIGNAL, BOOT_SIGNAL_TIMEOUT, last);
}

ResultCode SendDownloadStart(SerialLink& link) {
  const uint8_t start = DOWNLOAD_START;
  size_t written = 0;
  // A write that moved nothing did not send the signal either.
  if (PortWriteOnce(link, &start, 1, &written) != RC_OK || written != 1) return RC_COM_PORT_ERROR;
  return RC_OK;
}

ResultCode WaitForDownloadAck(SerialLink& link, uint8_t* last) {
  return WaitForByte(link, DOWNLOAD_START, DOWNLOAD_ACK_TIMEOUT, last);
}

ResultCode SendUsbFlashLoader(SerialLink& link, const LoaderPieceCallback& onPiece) {
  const LoaderImage& loader = UsbFlashLoaderImage;
  const size_t total = loader.Length();
  // One piece more than whole pieces fit, the last holding the remainder.
  const size_t pieces = total / USB_LOADER_PIECE_SIZE + 1;
  ResultCode first = RC_OK;
  size_t sent = 0;
  for (size_t i = 0; i < pieces; ++i) {
    const size_t size = i + 1 < pieces ? USB_LOADER_PIECE_SIZE : total % USB_LOADER_PIECE_SIZE;
    const ResultCode rc =
        LinkSend(link, loader.Data() + i * USB_LOADER_PIECE_SIZE, size, USB_LOADER_TIMEOUT);
    // Only the earliest failure is kept. Later pieces are still sent and counted.
    if (first == RC_OK) first = rc;
    sent += size;
    if (onPiece) onPiece(sent, total);
  }
  return first;
}

ResultCode ReadFlashType(SerialLink& link, bool nand, uint8_t* answer) {
  // A lost query shows up as a missing answer.
  (void)QueryFlashId(link, nand);
  return LinkReceive(link, answer, 1, USB_LOADER_TIMEOUT);
}

}  // namespace qnv
