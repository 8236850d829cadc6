/*
 * Takes a non-blocking exclusive flock on the file, which conflicts with SharedReadFile's shared
 * lock; closing the descriptor releases it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_read_file.h"

namespace qnv::platform {

ExclusiveFileLock::ExclusiveFileLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  held_ = fd_ != kNoHandle && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ != kNoHandle) ::close(fd_);
}

}  // namespace qnv::platform
