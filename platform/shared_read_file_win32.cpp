/*
 * Opens the file for reading with every share mode and tries once for an exclusive lock on the
 * whole file, so that SharedReadFile's shared lock is refused.
 */
#include "platform/shared_read_file.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

ExclusiveFileLock::ExclusiveFileLock(const std::string& path) {
  HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  fd_ = handle;
  OVERLAPPED whole{};
  // Offset 0 and MAXDWORD in both length halves cover every byte; a conflicting lock makes held_
  // false instead of waiting.
  held_ = LockFileEx(fd_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole) != 0;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ != kNoHandle) CloseHandle(fd_);  // closing releases the lock
}

}  // namespace qnv::platform
