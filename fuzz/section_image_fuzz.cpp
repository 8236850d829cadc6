// A section image walked as NorProgramFile walks it: header after header,
// each where the previous section's data ends, every section within the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "link/section_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  std::streamoff next = 0;
  qnv::SectionHeader header;
  for (;;) {
    file.clear();
    file.seekg(next);
    if (!qnv::ReadSectionHeader(file, &header)) break;
    uint8_t raw[qnv::SECTION_HEADER_SIZE];
    qnv::EncodeSectionHeader(header, raw);
    if (!(qnv::DecodeSectionHeader(raw) == header)) std::abort();
    next += static_cast<std::streamoff>(qnv::SECTION_HEADER_SIZE + header.length);
  }
  return 0;
}
