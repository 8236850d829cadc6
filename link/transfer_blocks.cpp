/*
 * Moves one flash block across the link in pieces of at most BLOCK_PIECE_SIZE and checks it with
 * an 8-bit sum. SendBlock runs SendPieces, which reports each piece, then reports the block, sends
 * its sum and compares the phone's one-byte echo. ReceiveBlock repeats the piece loop for
 * read-back. In UART mode, ByteSum and ReadExact pause after blocks below LARGE_BLOCK_SIZE, and
 * these pauses obey the cancel token.
 */
#include <algorithm>

#include "link/transfer.h"
#include "platform/clock.h"

namespace qnv {

uint8_t BlockChecksum(const uint8_t* data, size_t n) {
  // Summing in 32 bits and keeping the low byte gives the sum modulo 256: bytes 0xFF and 0x02 give
  // 0x01.
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

uint8_t ByteSum(uint8_t mode, const uint8_t* data, size_t n, const platform::CancelToken* cancel) {
  const uint8_t sum = BlockChecksum(data, n);
  // The phone's UART receive path needs a breather after a short block.
  if (IsUartMode(mode) && n < LARGE_BLOCK_SIZE) platform::Pause(SHORT_BLOCK_SUM_PAUSE_MS, cancel);
  return sum;
}

ResultCode SendPieces(SerialLink& link, const uint8_t* data, size_t n, ProgressReport& report,
                      uint32_t address) {
  for (size_t sent = 0; sent < n;) {
    // The last piece takes the remainder: a 2,500-byte block goes out as 1024, 1024 and 452.
    const size_t piece = std::min(BLOCK_PIECE_SIZE, n - sent);
    const ResultCode rc = LinkSend(link, data + sent, piece, FRAME_TIMEOUT);
    if (rc != RC_OK) return rc;
    sent += piece;
    // A piece is reported only after it was sent; a failed piece ends the block unreported.
    report.PieceSent(address, static_cast<uint32_t>(piece));
  }
  return RC_OK;
}

ResultCode SendBlock(uint8_t mode, SerialLink& link, const uint8_t* data, size_t n,
                     ProgressReport& report, uint32_t address, uint8_t* echoed) {
  if (const ResultCode rc = SendPieces(link, data, n, report, address); rc != RC_OK) return rc;
  report.BlockSent(address, static_cast<uint32_t>(n));

  // In UART mode a short block waits out ByteSum's pause and then the checksum pause before its
  // sum goes out.
  const uint8_t sum = ByteSum(mode, data, n, link.cancel);
  if (IsUartMode(mode)) platform::Pause(CHECKSUM_PAUSE_MS, link.cancel);
  // A lost checksum shows up as a missing or wrong echo below.
  (void)SendByte(link, sum);

  uint8_t echo = 0;
  const ResultCode rc = ReceiveByte(link, &echo);
  if (rc != RC_OK) return rc;
  // The echo is stored before the comparison, so the caller sees it on a mismatch too; a failed
  // receive leaves *echoed untouched.
  if (echoed) *echoed = echo;
  if (echo == sum) return RC_OK;
  report.Status(ProgressStatus::ChecksumMismatch);
  return RC_ERROR;
}

bool ReadExact(uint8_t mode, std::istream& file, uint8_t* buffer, size_t count,
               const platform::CancelToken* cancel) {
  // Zeroing first means bytes past a short read are zero, not left from the previous block.
  std::fill(buffer, buffer + count, uint8_t{0});
  file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  if (static_cast<size_t>(file.gcount()) != count) return false;
  if (IsUartMode(mode) && count < LARGE_BLOCK_SIZE)
    platform::Pause(SHORT_BLOCK_READ_PAUSE_MS, cancel);
  return true;
}

ResultCode ReceiveBlock(SerialLink& link, uint8_t* buffer, size_t n,
                        const ReadBackBlockCallback& blockCallback, uint32_t address) {
  for (size_t received = 0; received < n;) {
    const size_t piece = std::min(BLOCK_PIECE_SIZE, n - received);
    const ResultCode rc = LinkReceive(link, buffer + received, piece, FRAME_TIMEOUT);
    if (rc != RC_OK) return rc;
    received += piece;
    if (blockCallback) blockCallback(0, nullptr, address);
  }
  if (blockCallback) {
    blockCallback(1, nullptr, address);
    // The phone's checksum of the block; read-back data is not verified.
    uint8_t checksum = 0;
    const ResultCode rc = ReceiveByte(link, &checksum);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

}  // namespace qnv
