/*
 * Reads a flash region back from a running driver. One frame carries the command code, start
 * address and length; the phone's status bytes then steer the exchange. Each FP_ReturnBlockSize
 * announces a block that ReceiveBlock fills into one reused buffer of READ_BACK_BUFFER_SIZE bytes,
 * and the optional sink stores it. The loop returns on FP_Finished or on the first error.
 */
#include <memory>
#include <new>

#include "link/transfer.h"
#include "platform/clock.h"

namespace qnv {

ResultCode FlashReadBack(uint8_t mode, SerialLink& link, uint32_t code, uint32_t address,
                         uint32_t length, const ReadBackBlockCallback& blockCallback,
                         const ReadBackDataSink& sink) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[READ_BACK_BUFFER_SIZE]);
  if (!buffer) return RC_INTERNAL_ERROR;

  ResultCode rc = SendCommandFrame(link, code, address, length);
  if (rc != RC_OK) return rc;

  uint32_t current = address;
  for (;;) {
    uint8_t status = 0;
    rc = ReceiveByte(link, &status);
    if (rc != RC_OK) return rc;
    switch (status) {
      case FP_ImageOK:
        rc = SendByte(link, FP_Ack);
        if (rc != RC_OK) return rc;
        break;
      case FP_ReturnBlockSize: {
        uint32_t n = 0;
        rc = ReceiveWord(link, &n);
        if (rc != RC_OK) return rc;
        // A block larger than the buffer is refused before any of it is read.
        if (n > READ_BACK_BUFFER_SIZE) return RC_INVALID_VALUE;
        rc = ReceiveBlock(link, buffer.get(), n, blockCallback, current);
        if (rc != RC_OK) return rc;
        // A block that did not reach the dump would leave a file that looks
        // complete but is not.
        if (sink && !sink(buffer.get(), n)) return RC_FILE_WRITE_ERROR;
        current += n;
        // Blocks shorter than LARGE_BLOCK_SIZE are followed by a pause.
        if (n < LARGE_BLOCK_SIZE) platform::Pause(SHORT_BLOCK_READ_PAUSE_MS, link.cancel);
        break;
      }
      case FP_SectorOK:
        if (IsUartMode(mode)) platform::Pause(READ_BACK_UART_ACK_PAUSE_MS, link.cancel);
        rc = SendByte(link, FP_Ack);
        if (rc != RC_OK) return rc;
        break;
      case FP_Finished:
        return RC_OK;
      case FP_Failed:
        return RC_SYNC_ERROR;
      // A resend request is not served here; it ends the read-back.
      case FP_Resend:
        return RC_ERROR;
      case FP_AddrWrong:
      case FP_ImageTooLarge:
        return RC_INVALID_IMAGE_ADDRESS;
      default:
        return RC_INTERNAL_ERROR;
    }
  }
}

}  // namespace qnv
