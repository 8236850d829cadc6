#include "platform/device_session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace qnv::platform {

namespace {

std::string Flattened(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// What the device is, whatever it is called: the device number of a device
// node, the file itself otherwise; "" when there is nothing there.
std::string IdentityOf(const std::string& devicePath) {
  struct stat st;
  if (::stat(devicePath.c_str(), &st) != 0) return "";
  const char* kind = S_ISCHR(st.st_mode) ? "char" : S_ISBLK(st.st_mode) ? "block" : nullptr;
  if (kind != nullptr) {
    return std::string(kind) + "-" + std::to_string(major(st.st_rdev)) + "-" +
           std::to_string(minor(st.st_rdev));
  }
  return "file-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

}  // namespace

std::vector<std::string> DeviceSessionLock::LockPathsFor(const std::string& devicePath) {
  std::vector<std::string> keys;
  const std::string identity = IdentityOf(devicePath);
  if (!identity.empty()) keys.push_back(identity);
  char real[PATH_MAX];
  if (::realpath(devicePath.c_str(), real) != nullptr) keys.push_back("path" + Flattened(real));
  // The name as given, made absolute: a link that does not lead anywhere yet.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(devicePath, ec);
  keys.push_back("path" + Flattened(ec ? devicePath : absolute.string()));
  // /run/lock is the system's folder for device locks; /tmp where it is missing.
  const std::string folder = ::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
  std::vector<std::string> paths;
  for (const std::string& key : keys) {
    const std::string path = folder + "/qnvdl-session-" + key + ".lock";
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

bool DeviceSessionLock::SameDevice(const std::string& a, const std::string& b) {
  const std::vector<std::string> first = LockPathsFor(a);
  for (const std::string& path : LockPathsFor(b)) {
    if (std::find(first.begin(), first.end(), path) != first.end()) return true;
  }
  return false;
}

bool DeviceSessionLock::Acquire(const std::string& devicePath, bool* busy) {
  Release();
  if (busy != nullptr) *busy = false;
  for (const std::string& path : LockPathsFor(devicePath)) {
    // Readable by everyone, so a second user's session can lock it too.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Another user's lock file in a sticky folder may refuse O_CREAT; it exists.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      Release();
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (busy != nullptr) *busy = errno == EWOULDBLOCK;
      ::close(fd);
      Release();
      return false;
    }
    fds_.push_back(fd);
  }
  return true;
}

void DeviceSessionLock::Release() {
  for (int fd : fds_) ::close(fd);  // closing releases the lock
  fds_.clear();
}

}  // namespace qnv::platform
