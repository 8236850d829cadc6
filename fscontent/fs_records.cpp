/*
 * Builds the byte records sent after the file-system commands: a name record with its big-endian
 * length, the same record followed by a file size, a checksum record, and a time record.
 */
#include "fscontent/fs_records.h"

#include "link/command_frame.h"

namespace qnv {
namespace {

std::vector<uint8_t> NameRecord(const ListEntry& entry, size_t extra) {
  std::vector<uint8_t> record;
  record.reserve(2 + entry.utf8Name.size() + extra);
  // The length comes from Utf8Length and is written high byte first.
  const uint16_t length = entry.Utf8Length();
  record.push_back(static_cast<uint8_t>(length >> 8));
  record.push_back(static_cast<uint8_t>(length));
  record.insert(record.end(), entry.utf8Name.begin(), entry.utf8Name.end());
  return record;
}

void PutLittleEndian32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> DirectoryRecord(const ListEntry& entry) {
  return NameRecord(entry, 0);
}

std::vector<uint8_t> FileRecord(const ListEntry& entry) {
  std::vector<uint8_t> record = NameRecord(entry, 4);
  uint8_t size[4];
  // The size is cast to 32 bits, so any higher bits are dropped.
  PutBigEndian32(size, static_cast<uint32_t>(entry.size));
  record.insert(record.end(), size, size + 4);
  return record;
}

std::array<uint8_t, CHECKSUM_RECORD_SIZE> ChecksumRecord(uint32_t checksum) {
  std::array<uint8_t, CHECKSUM_RECORD_SIZE> record{};
  PutBigEndian32(record.data(), checksum);
  return record;
}

std::array<uint8_t, TIME_RECORD_SIZE> TimeRecord(const platform::LocalDateTime& time) {
  std::array<uint8_t, TIME_RECORD_SIZE> record{};
  const int fields[] = {time.second, time.minute, time.hour, time.day, time.month, time.year};
  for (size_t i = 0; i < 6; ++i) {
    // Field i starts at byte 3 + 4i. For example, minute 5 (i = 1) puts 05 00 00 00 at bytes 7 to
    // 10, and the year ends at byte 26, the record's last byte.
    PutLittleEndian32(record.data() + 3 + 4 * i, static_cast<uint32_t>(fields[i]));
  }
  return record;
}

}  // namespace qnv
