#include "platform/device_session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qnv::platform {

std::string DeviceSessionLock::LockPathFor(const std::string& devicePath) {
  char real[PATH_MAX];
  std::string name = ::realpath(devicePath.c_str(), real) != nullptr ? real : devicePath;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // /run/lock is the system's folder for device locks; /tmp where it is missing.
  const char* folder = ::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
  return std::string(folder) + "/qnvdl-session" + name + ".lock";
}

bool DeviceSessionLock::Acquire(const std::string& devicePath, bool* busy) {
  Release();
  if (busy != nullptr) *busy = false;
  // Readable by everyone, so a second user's session can lock it too.
  const std::string path = LockPathFor(devicePath);
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // Another user's lock file in a sticky folder may refuse O_CREAT; it exists.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (busy != nullptr) *busy = errno == EWOULDBLOCK;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void DeviceSessionLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  fd_ = -1;
}

}  // namespace qnv::platform
