/*
 * POSIX side of the settings file: a lock-file writer lock, folder creation, a replacement through
 * a temporary file and a rename, and the default path from XDG_CONFIG_HOME or HOME. Profile's
 * Store calls CreateFolderOf, takes a WriteLock, then calls Rewrite while the lock is held.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/profile.h"
#include "platform/profile_backend.h"

namespace qnv::platform {

profile_backend::WriteLock::WriteLock(const std::string& path)
    : handle_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  // flock is retried only when a signal interrupted the wait; if open failed (handle_ below 0) or
  // flock fails otherwise, the writer goes on without the lock.
  while (handle_ >= 0 && ::flock(handle_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

profile_backend::WriteLock::~WriteLock() {
  if (handle_ >= 0) ::close(handle_);  // closing releases the lock
}

void profile_backend::CreateFolderOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
}

profile_backend::Replaced profile_backend::Rewrite(const std::string& path,
                                                   const std::string& data) {
  // A file the user made read-only stays as it is; a replaced file keeps its mode.
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return Replaced::Failed;
    // No write bit for anyone, or no write permission for this process, reads as read-only.
    if ((old.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return Replaced::ReadOnly;
    // Permission bits together with setuid, setgid and sticky; the file type bits are dropped
    // before fchmod.
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Replaced::Failed;  // a path that cannot be checked is not overwritten
  }
  // mkstemp replaces the six X's and creates the file beside the target, so the rename stays
  // within one file system.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Replaced::Failed;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // fsync before the rename, so the new name never points at bytes that have not reached the disk.
  const bool written = done == data.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close runs before the other checks so the descriptor is released even when writing failed; any
  // failure removes the temporary file and leaves the old one.
  if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Replaced::Failed;
  }
  return Replaced::Yes;
}

std::string DefaultProfilePath(std::string_view baseName) {
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // With no HOME, the path is the relative ./.config in the working directory.
    folder = std::string(home && home[0] ? home : ".") + "/.config";
  }
  return folder + "/" + std::string(baseName) + ".INI";
}

}  // namespace qnv::platform
