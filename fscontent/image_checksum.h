#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qnv {

// CRC-32 (IEEE 802.3) of the whole image, read in blocks so that a large
// image costs no more memory than a small one. The file is held against
// writers while it is read. None when it cannot be opened or read.
std::optional<uint32_t> ImageChecksum(const std::string& imagePath);

}  // namespace qnv
