/*
 * Computes the image's CRC-32 with zlib. It starts from zlib's initial value and folds in each 64
 * KiB block until a read returns zero; a read error gives none.
 */
#include "fscontent/image_checksum.h"

#include <zlib.h>

#include <vector>

#include "platform/shared_read_file.h"

namespace qnv {

std::optional<uint32_t> ImageChecksum(const std::string& imagePath) {
  platform::SharedReadFile image;
  if (!image.Open(imagePath)) return std::nullopt;
  std::vector<uint8_t> block(64 * 1024);
  uLong crc = crc32(0L, Z_NULL, 0);
  while (true) {
    const long got = image.Read(block.data(), block.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    crc = crc32(crc, block.data(), static_cast<uInt>(got));
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace qnv
