#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/native_handle.h"

namespace qnv::platform {

// Why a file cannot be read as an image, a content list or a settings file.
enum class FileStatus {
  Ok,
  Missing,     // no such file (or an empty path)
  NotRegular,  // a folder, a FIFO, a device, a socket
  TooLarge,    // longer than the caller's limit
  Unreadable,  // no permission, a symlink loop, a name too long, a read error
};

// The files this program reads are plain files of a bounded length. Opening
// never blocks (a FIFO or a device in the file's place would hang a plain
// open) and anything but a regular file is refused before a byte is read.
class RegularFile {
 public:
  static constexpr uint64_t kMaxSize = 0xFFFFFFFFu;  // lengths travel as 32 bits

  RegularFile() = default;
  ~RegularFile() { Close(); }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  FileStatus Open(const std::string& path, uint64_t maxSize = kMaxSize);
  void Close();
  bool IsOpen() const { return fd_ != kNoHandle; }
  // Byte length measured when the file was opened.
  uint64_t Size() const { return size_; }
  // Up to n bytes from the current position; 0 at the end, -1 on an error.
  long Read(uint8_t* buffer, size_t n);
  // Reads until n bytes or the end; the count read, -1 on an error.
  long ReadUpTo(uint8_t* buffer, size_t n);
  bool SeekTo(uint64_t offset);
  // Takes a shared advisory lock without waiting: false when someone holds
  // the file's exclusive lock. Closing releases it.
  bool LockShared();
  // Byte length now (the file may have changed since it was opened).
  uint64_t CurrentSize() const;

 private:
  NativeHandle fd_ = kNoHandle;
  uint64_t size_ = 0;
};

// What Open would say about the file, without keeping it open.
FileStatus ProbeRegularFile(const std::string& path, uint64_t maxSize = RegularFile::kMaxSize);

// The whole file's bytes into `text`; the status of the open or Unreadable
// on a read error.
FileStatus ReadWholeRegularFile(const std::string& path, uint64_t maxSize, std::string& text);

}  // namespace qnv::platform
