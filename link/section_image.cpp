/*
 * Converts the 8-byte section header between its little-endian file form and SectionHeader, and
 * reads one from a stream. The helpers build and split each word byte by byte, so the result does
 * not depend on the host's byte order.
 */
#include "link/section_image.h"

namespace qnv {

namespace {
// Byte 0 is the lowest: the bytes 00 10 00 08 give 0x08001000.
uint32_t GetLittleEndian32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}
void PutLittleEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}
}  // namespace

SectionHeader DecodeSectionHeader(const uint8_t* bytes) {
  return SectionHeader{GetLittleEndian32(bytes), GetLittleEndian32(bytes + 4)};
}

void EncodeSectionHeader(const SectionHeader& header, uint8_t* out) {
  PutLittleEndian32(out, header.address);
  PutLittleEndian32(out + 4, header.length);
}

bool ReadSectionHeader(std::istream& file, SectionHeader* header) {
  uint8_t bytes[SECTION_HEADER_SIZE] = {};
  file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // A short read at the end of the file returns false and leaves *header unchanged. NorProgramFile
  // takes that as the end of the sections.
  if (file.gcount() != static_cast<std::streamsize>(sizeof bytes)) return false;
  *header = DecodeSectionHeader(bytes);
  return true;
}

}  // namespace qnv
