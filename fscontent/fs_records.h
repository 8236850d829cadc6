#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fscontent/content_list.h"
#include "platform/clock.h"

namespace qnv {

// The records that follow the file-system command frames. Every number is
// big-endian except the fields of the time record.

constexpr size_t CHECKSUM_RECORD_SIZE = 4;
constexpr size_t TIME_RECORD_SIZE = 27;

// Name length (2 bytes, NUL counted) and the UTF-8 name with its NUL.
std::vector<uint8_t> DirectoryRecord(const ListEntry& entry);
// As the directory record, then the file size (4 bytes).
std::vector<uint8_t> FileRecord(const ListEntry& entry);
std::array<uint8_t, CHECKSUM_RECORD_SIZE> ChecksumRecord(uint32_t checksum);
// Three zero bytes, then seconds, minutes, hours, day, month and year with
// its century, each 32-bit little-endian.
std::array<uint8_t, TIME_RECORD_SIZE> TimeRecord(const platform::LocalDateTime& time);

}  // namespace qnv
