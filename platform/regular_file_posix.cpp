/*
 * POSIX implementation of RegularFile over a file descriptor. Open classifies the path with open
 * and fstat before any read and keeps the descriptor only for a regular file within maxSize. Read,
 * SeekTo, LockShared and CurrentSize act on that descriptor, and Close resets the descriptor and
 * the size.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.h"

namespace qnv::platform {

FileStatus RegularFile::Open(const std::string& path, uint64_t maxSize) {
  Close();
  if (path.empty()) return FileStatus::Missing;
  // O_NONBLOCK: a FIFO without a writer would otherwise block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ENOTDIR: a component of the path is not a folder, so the named file cannot exist.
    if (errno == ENOENT || errno == ENOTDIR) return FileStatus::Missing;
    // A folder cannot be opened this way on some systems; it is still a folder.
    if (errno == EISDIR) return FileStatus::NotRegular;
    return FileStatus::Unreadable;
  }
  struct stat info {};
  FileStatus status = FileStatus::Ok;
  if (::fstat(fd, &info) != 0) {
    status = FileStatus::Unreadable;
  } else if (!S_ISREG(info.st_mode)) {
    status = FileStatus::NotRegular;
  } else if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxSize) {
    status = FileStatus::TooLarge;
  }
  if (status != FileStatus::Ok) {
    ::close(fd);
    return status;
  }
  // Regular files ignore O_NONBLOCK; it is cleared all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  // A failed F_GETFL leaves the flags as they were.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return FileStatus::Ok;
}

void RegularFile::Close() {
  if (fd_ != kNoHandle) ::close(fd_);
  fd_ = kNoHandle;
  size_ = 0;
}

long RegularFile::Read(uint8_t* buffer, size_t n) {
  if (fd_ == kNoHandle) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    // Only an interrupted read is retried; any other error returns -1, and 0 means the end of the
    // file.
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

bool RegularFile::LockShared() {
  // LOCK_NB makes the call fail at once instead of waiting for an exclusive holder to let go.
  return fd_ != kNoHandle && ::flock(fd_, LOCK_SH | LOCK_NB) == 0;
}

uint64_t RegularFile::CurrentSize() const {
  struct stat info {};
  if (fd_ == kNoHandle || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool RegularFile::SeekTo(uint64_t offset) {
  // True only when the descriptor is open and lseek lands exactly on the requested offset.
  return fd_ != kNoHandle &&
         ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

}  // namespace qnv::platform
