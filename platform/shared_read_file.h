#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/regular_file.h"

namespace qnv::platform {

// A file opened for reading that others may read but not write while it is
// open: a shared advisory lock is held until Close. Opening fails when
// someone holds the file's exclusive lock (a writer that locks), as well as
// when the file cannot be opened at all.
class SharedReadFile {
 public:
  SharedReadFile() = default;
  ~SharedReadFile() { Close(); }
  SharedReadFile(const SharedReadFile&) = delete;
  SharedReadFile& operator=(const SharedReadFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Byte length of the open file; 0 when closed.
  uint64_t Size() const;
  // Reads up to n bytes from the current position; the bytes read, 0 at the
  // end, -1 on a read error.
  long Read(uint8_t* buffer, size_t n);
  // Reads until n bytes or the end; false on a read error or a short file.
  bool ReadExactly(uint8_t* buffer, size_t n);

 private:
  RegularFile file_;
};

// Holds the exclusive lock that SharedReadFile refuses, as a writer would.
// For tests of the refusal.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& path);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  bool Held() const { return held_; }

 private:
  NativeHandle fd_ = kNoHandle;
  bool held_ = false;
};

}  // namespace qnv::platform
