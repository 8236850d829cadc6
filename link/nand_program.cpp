/*
 * Programs a NAND region from a file through a running flash driver. After an FC_NandProgram frame
 * with address and size, the phone's status bytes drive the loop. Each FP_ReturnBlockSize makes
 * the host read that many bytes from the file into one reused buffer and send them with SendBlock;
 * FP_SectorOK is acknowledged; FP_Resend repeats the held block. The held block's size, wire
 * length and address are kept so a resend repeats it exactly, and current advances only when a
 * send succeeds.
 */
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <new>

#include "link/transfer.h"
#include "platform/clock.h"
#include "platform/debug_trace.h"
#include "platform/path_text.h"

namespace qnv {

namespace {

// A transfer survives three failed block sends; the fourth ends it.
constexpr int MAX_FAILED_BLOCK_SENDS = 4;

// Only the known status bytes are traced; any other byte returns silently.
void TraceStatus(uint8_t status) {
  const char* name = nullptr;
  switch (status) {
    case FP_ImageOK:
      name = "FP_ImageOK";
      break;
    case FP_SectorOK:
      name = "FP_SectorOK";
      break;
    case FP_Failed:
      name = "FP_Failed";
      break;
    case FP_Finished:
      name = "FP_Finished";
      break;
    case FP_Resend:
      name = "FP_Resend";
      break;
    case FP_AddrWrong:
      name = "FP_AddrWrong";
      break;
    case FP_ImageTooLarge:
      name = "FP_ImageTooLarge";
      break;
    case FP_ReturnBlockSize:
      name = "FP_ReturnBlockSize";
      break;
    default:
      return;
  }
  platform::DebugTrace(std::string("Updater: Received ") + name);
}

}  // namespace

ResultCode NandProgramFile(uint8_t mode, SerialLink& link, const std::string& path,
                           uint32_t address, ProgressReport& report) {
  std::ifstream file(platform::PathFromText(path), std::ios::binary);
  if (!file) return RC_FILE_OPEN_ERROR;

  // At RAW_NAND_ADDRESS the whole flash is written raw: the size announced is RAW_NAND_SIZE
  // whatever the file length, and each block carries spare bytes.
  const bool rawWholeFlash = address == RAW_NAND_ADDRESS;
  uint32_t size = RAW_NAND_SIZE;
  if (!rawWholeFlash) {
    file.seekg(0, std::ios::end);
    const std::streamoff fileLength = file.tellg();
    file.seekg(0, std::ios::beg);
    // The frame carries a 32-bit length; a longer file cannot be announced.
    if (fileLength < 0 || fileLength > std::numeric_limits<uint32_t>::max()) {
      return RC_INVALID_VALUE;
    }
    size = static_cast<uint32_t>(fileLength);
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[NAND_BLOCK_BUFFER_SIZE]);
  if (!buffer) return RC_INTERNAL_ERROR;

  ResultCode rc = SendCommandFrame(link, FC_NandProgram, address, size);
  if (rc != RC_OK) return rc;
  if (IsUartMode(mode)) platform::Pause(NAND_UART_START_PAUSE_MS, link.cancel);

  uint32_t current = address;
  // Never reset, so failures count over the whole transfer: three failed sends anywhere are
  // survived, and the fourth ends it.
  int failedSends = 0;
  uint8_t lastEcho = 0;
  // The last block read from the file: its phone size n, its length on the
  // wire k (n plus the spare bytes in raw mode) and the address it was sent
  // for, so a resend repeats exactly that block.
  bool haveBlock = false;
  uint32_t blockSize = 0;
  size_t blockLength = 0;
  uint32_t blockAddress = address;

  // Sends the block held in the buffer; false ends the transfer with rc.
  auto sendHeldBlock = [&]() -> bool {
    const ResultCode sent =
        SendBlock(mode, link, buffer.get(), blockLength, report, blockAddress, &lastEcho);
    if (sent == RC_OK) {
      current = blockAddress + blockSize;
      return true;
    }
    if (++failedSends >= MAX_FAILED_BLOCK_SENDS) {
      rc = sent;
      return false;
    }
    return true;
  };

  for (;;) {
    uint8_t status = 0;
    rc = ReceiveByte(link, &status);
    if (rc != RC_OK) {
      // Only a failed status receive is reported as no answer; later receive failures return
      // without a report.
      report.Status(ProgressStatus::NoAnswer);
      return rc;
    }
    TraceStatus(status);
    switch (status) {
      case FP_ImageOK:
        rc = SendByte(link, FP_Ack);
        if (rc != RC_OK) return rc;
        break;
      case FP_ReturnBlockSize: {
        uint32_t n = 0;
        rc = ReceiveWord(link, &n);
        if (rc != RC_OK) return rc;
        // In raw mode a block announced as n bytes is read as n plus RAW_NAND_SPARE_BYTES;
        // otherwise k equals n.
        const size_t k = static_cast<size_t>(n) + (rawWholeFlash ? RAW_NAND_SPARE_BYTES : 0);
        if (k > NAND_BLOCK_BUFFER_SIZE) return RC_INVALID_VALUE;
        // A file that ends before k bytes ends the transfer.
        if (!ReadExact(mode, file, buffer.get(), k, link.cancel)) return RC_INTERNAL_ERROR;
        haveBlock = true;
        blockSize = n;
        blockLength = k;
        blockAddress = current;
        if (!sendHeldBlock()) return rc;
        break;
      }
      case FP_SectorOK:
        // Reports the echo byte that the last SendBlock left in lastEcho.
        report.Status(ProgressStatus::BlockAccepted, lastEcho);
        if (IsUartMode(mode)) platform::Pause(NAND_UART_SECTOR_ACK_PAUSE_MS, link.cancel);
        rc = SendByte(link, FP_Ack);
        if (rc != RC_OK) return rc;
        break;
      case FP_Resend:
        if (!haveBlock) {
          // Nothing has been sent that could be repeated.
          report.Status(ProgressStatus::UnexpectedByte);
          return RC_INTERNAL_ERROR;
        }
        report.Status(ProgressStatus::Resend);
        if (!sendHeldBlock()) return rc;
        break;
      case FP_AddrWrong:
      case FP_ImageTooLarge:
        return RC_INVALID_IMAGE_ADDRESS;
      case FP_Failed:
        report.Status(ProgressStatus::PhoneFailed);
        return RC_SYNC_ERROR;
      case FP_Finished:
        // Over USB the finish byte goes out after a pause; its send result is ignored and the
        // transfer still returns RC_OK.
        if (IsUsbMode(mode)) {
          platform::Pause(NAND_USB_FINISH_PAUSE_MS, link.cancel);
          (void)SendByte(link, FP_UsbFinish);
        }
        return RC_OK;
      default:
        report.Status(ProgressStatus::UnexpectedByte);
        return RC_INTERNAL_ERROR;
    }
  }
}

}  // namespace qnv
