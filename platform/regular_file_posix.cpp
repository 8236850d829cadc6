#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qnv::platform {

FileStatus RegularFile::Open(const std::string& path, uint64_t maxSize) {
  Close();
  if (path.empty()) return FileStatus::Missing;
  // O_NONBLOCK: a FIFO without a writer would otherwise block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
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
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return FileStatus::Ok;
}

void RegularFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

long RegularFile::Read(uint8_t* buffer, size_t n) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

long RegularFile::ReadUpTo(uint8_t* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const long got = Read(buffer + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

bool RegularFile::LockShared() {
  return fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) == 0;
}

uint64_t RegularFile::CurrentSize() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool RegularFile::SeekTo(uint64_t offset) {
  return fd_ >= 0 &&
         ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

FileStatus ProbeRegularFile(const std::string& path, uint64_t maxSize) {
  RegularFile file;
  return file.Open(path, maxSize);
}

FileStatus ReadWholeRegularFile(const std::string& path, uint64_t maxSize, std::string& text) {
  text.clear();
  RegularFile file;
  const FileStatus status = file.Open(path, maxSize);
  if (status != FileStatus::Ok) return status;
  text.resize(static_cast<size_t>(file.Size()));
  const long got = file.ReadUpTo(reinterpret_cast<uint8_t*>(text.data()), text.size());
  if (got < 0) {
    text.clear();
    return FileStatus::Unreadable;
  }
  // A file that shrank since it was measured: what was there.
  text.resize(static_cast<size_t>(got));
  return FileStatus::Ok;
}

}  // namespace qnv::platform
