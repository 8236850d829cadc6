#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

namespace qnv {

// A SectionImage file (image set, calibration set) is a plain run of
// sections, each an 8-byte header followed by its data; no file header, no
// padding. The file ends where the next header cannot be read completely.
// NorProgramFile reads this format when it is given one of the two markers
// instead of a flash address; the markers never travel to the phone.
constexpr uint32_t SECTION_MARKER_A = 0xABCDEFAB;
constexpr uint32_t SECTION_MARKER_B = 0xBABEFACE;
constexpr size_t SECTION_HEADER_SIZE = 8;

inline bool IsSectionMarker(uint32_t addressOrMarker) {
  return addressOrMarker == SECTION_MARKER_A || addressOrMarker == SECTION_MARKER_B;
}

// Header of one section; both words are little-endian in the file.
struct SectionHeader {
  uint32_t address = 0;  // flash start address
  uint32_t length = 0;   // data bytes that follow the header
  bool operator==(const SectionHeader&) const = default;
};

SectionHeader DecodeSectionHeader(const uint8_t* bytes);
void EncodeSectionHeader(const SectionHeader& header, uint8_t* out);

// Reads the next header at the stream's position. False (stream position
// unspecified) when fewer than 8 bytes remain.
bool ReadSectionHeader(std::istream& file, SectionHeader* header);

}  // namespace qnv
