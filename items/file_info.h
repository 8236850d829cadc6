#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qnv {

struct Session;

// Length of the file in bytes; 0 when it cannot be opened for reading, is not
// a regular file or is longer than 4 GiB.
uint32_t GetImageFileSize(const std::string& path);
// Sum of all bytes (0..255 each) in a wrapping 32-bit accumulator, with the
// file's size; empty when the file cannot be opened or read, is not a regular
// file or is longer than 4 GiB.
struct FileSum {
  uint32_t size = 0;
  uint32_t sum = 0;
};
std::optional<FileSum> ComputeFileSum(const std::string& path);
// The text after the path's last '\' or '/'.
std::string FileNameOf(const std::string& path);

// The Filename box (1105) and the CheckSum box (1104, "0x%lX") of the file a
// step is about to write. The checksum box keeps its text when the file
// cannot be read.
void ShowFileName(Session& session, const std::string& path);
void ShowFileChecksum(Session& session, const std::string& path);

// Today's date as the eight characters YYYYMMDD (local time).
std::string DateText();

}  // namespace qnv
