/*
 * Packs a frame of four 32-bit words into 16 big-endian bytes and unpacks it again. It also wraps
 * the link's send and receive for whole frames, single bytes and 32-bit words. SendCommandFrame
 * always fills the trailer with FRAME_TRAILER and sends with FRAME_TIMEOUT, and the other wrappers
 * pass their time-out factor through to the link.
 */
#include "link/command_frame.h"

namespace qnv {

// The most significant byte goes first, so 0x12345678 becomes 12 34 56 78.
void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

uint32_t GetBigEndian32(const uint8_t* in) {
  return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
         (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}

std::array<uint8_t, COMMAND_FRAME_SIZE> CommandFrame::Encode() const {
  // The words sit at offsets 0, 4, 8 and 12, in the order code, param1, param2, trailer.
  std::array<uint8_t, COMMAND_FRAME_SIZE> bytes{};
  PutBigEndian32(bytes.data(), code);
  PutBigEndian32(bytes.data() + 4, param1);
  PutBigEndian32(bytes.data() + 8, param2);
  PutBigEndian32(bytes.data() + 12, trailer);
  return bytes;
}

// Needs 16 readable bytes. The trailer is copied as received and is not compared with
// FRAME_TRAILER.
CommandFrame CommandFrame::Decode(const uint8_t* bytes) {
  CommandFrame frame;
  frame.code = GetBigEndian32(bytes);
  frame.param1 = GetBigEndian32(bytes + 4);
  frame.param2 = GetBigEndian32(bytes + 8);
  frame.trailer = GetBigEndian32(bytes + 12);
  return frame;
}

ResultCode SendCommandFrame(SerialLink& link, uint32_t code, uint32_t param1, uint32_t param2) {
  const CommandFrame frame{code, param1, param2, FRAME_TRAILER};
  const auto bytes = frame.Encode();
  return LinkSend(link, bytes.data(), bytes.size(), FRAME_TIMEOUT);
}

ResultCode SendByte(SerialLink& link, uint8_t value, uint8_t timeoutFactor) {
  return LinkSend(link, &value, 1, timeoutFactor);
}

ResultCode ReceiveByte(SerialLink& link, uint8_t* value, uint8_t timeoutFactor) {
  return LinkReceive(link, value, 1, timeoutFactor);
}

ResultCode ReceiveWord(SerialLink& link, uint32_t* value, uint8_t timeoutFactor) {
  uint8_t bytes[4] = {};
  const ResultCode rc = LinkReceive(link, bytes, sizeof bytes, timeoutFactor);
  // On failure *value is left untouched.
  if (rc == RC_OK) *value = GetBigEndian32(bytes);
  return rc;
}

}  // namespace qnv
