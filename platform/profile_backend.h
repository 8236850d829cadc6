#pragma once

#include <string>

#include "platform/native_handle.h"

// What the settings file asks of the system it runs on.
namespace qnv::platform::profile_backend {

// Serialises read-change-replace between processes: an exclusive lock on
// "<file>.lock" beside the settings file (the file itself is replaced, so a
// lock on it would not outlive the first writer's rename).
class WriteLock {
 public:
  explicit WriteLock(const std::string& path);
  ~WriteLock();  // closing releases the lock
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  NativeHandle handle_ = kNoHandle;
};

// Makes the folders the file is to be in (nothing when they are there).
void CreateFolderOf(const std::string& path);

enum class Replaced { Yes, Failed, ReadOnly };

// Replaces the file's bytes at once (a crash leaves the old file or the new
// one); a read-only file stays as it is.
Replaced Rewrite(const std::string& path, const std::string& data);

}  // namespace qnv::platform::profile_backend
