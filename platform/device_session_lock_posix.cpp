#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/device_session_lock.h"

namespace qnv::platform {

namespace {

std::string Flattened(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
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

// What the session lock files of a device are named after.
std::vector<std::string> LockKeysFor(const std::string& devicePath) {
  std::vector<std::string> keys;
  const std::string identity = IdentityOf(devicePath);
  if (!identity.empty()) keys.push_back(identity);
  const std::string real = RealPath(devicePath);
  if (!real.empty()) keys.push_back("path" + Flattened(real));
  // The name as given, made absolute: a link that does not lead anywhere yet.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(devicePath, ec);
  keys.push_back("path" + Flattened(ec ? devicePath : absolute.string()));
  std::vector<std::string> unique;
  for (const std::string& key : keys) {
    if (std::find(unique.begin(), unique.end(), key) == unique.end()) unique.push_back(key);
  }
  return unique;
}

bool MayWriteIn(const std::string& dir) {
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Take { Held, Busy, Failed };

// Opens and locks the session lock file at `path`. A file that the session
// holding it removed on its way out, after we had opened it, locks nothing
// any more: then again with the file at the path now.
Take TakeLockFile(const std::string& path, int* fd) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Readable by everyone, so a second user's session can lock it too.
    int file = ::open(path.c_str(), flags | O_CREAT, 0644);
    // Another user's lock file in a sticky folder may refuse O_CREAT; it exists.
    if (file < 0 && errno == EACCES) {
      file = ::open(path.c_str(), flags);
      if (file < 0 && errno == ENOENT) continue;  // removed in between
    }
    if (file < 0) return Take::Failed;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(file);
      return busy ? Take::Busy : Take::Failed;
    }
    struct stat held;
    struct stat named;
    if (::fstat(file, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(file);
      return Take::Failed;
    }
    if (::lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
      *fd = file;
      return Take::Held;
    }
    ::close(file);
  }
  return Take::Failed;
}

// An LCK..name file as found: whether there is one, the pid it names (0 when
// it names none that can be read) and which file it is.
struct PortLockFile {
  bool present = false;
  int pid = 0;
  struct stat st {};
};

// The pid in an LCK..name file: ASCII decimal, mostly right-aligned in ten
// characters with a line break, or in old files a binary int of 4 bytes.
int PidInPortLock(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  const size_t end = text.find_last_not_of(" \t\r\n");
  if (begin != std::string::npos && end != std::string::npos && begin <= end && end - begin < 10) {
    const std::string digits = text.substr(begin, end - begin + 1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const long pid = std::strtol(digits.c_str(), nullptr, 10);
      return pid > 0 && pid <= INT_MAX ? static_cast<int>(pid) : 0;
    }
  }
  if (text.size() == sizeof(int32_t)) {
    int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);
    return pid > 0 ? pid : 0;
  }
  return 0;
}

PortLockFile ReadPortLock(const std::string& path) {
  PortLockFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // One we may not read still claims the port; nobody makes links or
    // folders of that name.
    file.present =
        errno != ENOENT && ::lstat(path.c_str(), &file.st) == 0 && S_ISREG(file.st.st_mode);
    return file;
  }
  if (::fstat(fd, &file.st) == 0 && S_ISREG(file.st.st_mode)) {
    file.present = true;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    if (n > 0) file.pid = PidInPortLock(std::string(text, static_cast<size_t>(n)));
  }
  ::close(fd);
  return file;
}

bool ProcessRunning(int pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether the file claims the port: its program runs, or it names none we
// can tell (it may be being written).
bool Claims(const PortLockFile& file) {
  return file.present && (file.pid == 0 || ProcessRunning(file.pid));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name other programs give the port in LCK..name: the base name of the
// device file.
std::string PortLockName(const std::string& devicePath) {
  const std::string real = RealPath(devicePath);
  return BaseName(real.empty() ? devicePath : real);
}

// The locks of this process that hold a device, for an exit that skips
// their destructors.
std::mutex& HoldersMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<const DeviceSessionLock*>& Holders() {
  static std::vector<const DeviceSessionLock*> holders;
  return holders;
}

}  // namespace

std::vector<std::string> DeviceSessionLock::LockPathsFor(const std::string& devicePath,
                                                         const LockFolders& folders) {
  // /run/lock is the system's folder for device locks; /tmp where it is missing.
  std::string folder = folders.sessionDirs.empty() ? "/tmp" : folders.sessionDirs.back();
  for (const std::string& dir : folders.sessionDirs) {
    if (MayWriteIn(dir)) {
      folder = dir;
      break;
    }
  }
  std::vector<std::string> paths;
  for (const std::string& key : LockKeysFor(devicePath)) {
    paths.push_back(folder + "/qnvdl-session-" + key + ".lock");
  }
  return paths;
}

std::vector<std::string> DeviceSessionLock::PortLockPathsFor(const std::string& devicePath,
                                                             const LockFolders& folders) {
  std::vector<std::string> names = {PortLockName(devicePath)};
  if (BaseName(devicePath) != names.front()) names.push_back(BaseName(devicePath));
  // /var/lock is mostly a link to /run/lock: each folder once.
  std::vector<std::string> dirs;
  std::vector<std::string> seen;
  for (const std::string& dir : folders.portLockDirs) {
    const std::string real = RealPath(dir);
    if (real.empty()) continue;
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
    seen.push_back(real);
    dirs.push_back(dir);
  }
  std::vector<std::string> paths;
  for (const std::string& dir : dirs) {
    for (const std::string& name : names) {
      if (!name.empty()) paths.push_back(dir + "/LCK.." + name);
    }
  }
  return paths;
}

bool DeviceSessionLock::SameDevice(const std::string& a, const std::string& b) {
  const std::vector<std::string> first = LockKeysFor(a);
  for (const std::string& key : LockKeysFor(b)) {
    if (std::find(first.begin(), first.end(), key) != first.end()) return true;
  }
  return false;
}

bool DeviceSessionLock::Acquire(const std::string& devicePath, SessionLockRefusal* refusal) {
  Release();
  SessionLockRefusal unused;
  if (refusal == nullptr) refusal = &unused;
  *refusal = {};
  for (const std::string& path : LockPathsFor(devicePath, folders_)) {
    int fd = -1;
    const Take take = TakeLockFile(path, &fd);
    if (take == Take::Held) {
      held_.push_back({path, fd});
      continue;
    }
    Release();
    if (take == Take::Busy) {
      refusal->kind = SessionLockRefusal::Kind::OtherSession;
      // Without a session lock, another program's mark still refuses the port.
    } else if (!PortClaimed(devicePath, refusal)) {
      refusal->kind = SessionLockRefusal::Kind::NoLockFile;
    }
    return false;
  }
  if (PortClaimed(devicePath, refusal) || !MarkPort(devicePath, refusal)) {
    Release();
    return false;
  }
  const std::lock_guard<std::mutex> guard(HoldersMutex());
  Holders().push_back(this);
  return true;
}

bool DeviceSessionLock::PortClaimed(const std::string& devicePath,
                                    SessionLockRefusal* refusal) const {
  for (const std::string& path : PortLockPathsFor(devicePath, folders_)) {
    const PortLockFile file = ReadPortLock(path);
    if (Claims(file)) {
      Refused(path, file.pid, refusal);
      return true;
    }
  }
  return false;
}

void DeviceSessionLock::Refused(const std::string& lockFile, int pid,
                                SessionLockRefusal* refusal) const {
  refusal->kind = SessionLockRefusal::Kind::LockFile;
  refusal->lockFile = lockFile;
  refusal->owner = {pid, pid > 0 ? ProcessCommand(pid, folders_.procRoot) : ""};
}

bool DeviceSessionLock::MarkPort(const std::string& devicePath, SessionLockRefusal* refusal) {
  std::string dir;
  for (const std::string& candidate : folders_.portLockDirs) {
    if (MayWriteIn(candidate)) {
      dir = candidate;
      break;
    }
  }
  // Where we may not write the port goes unmarked; our own sessions still
  // meet at the session lock.
  if (dir.empty()) return true;
  const std::string path = dir + "/LCK.." + PortLockName(devicePath);
  // Written whole under a name of its own, then linked to its name: a
  // reader never sees it half-written, and the link fails where a file is.
  static std::atomic<unsigned> drafts{0};
  const std::string draft =
      dir + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(drafts++);
  const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return true;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  struct stat ours;
  const bool written = ::fchmod(fd, 0644) == 0 &&
                       ::write(fd, text, static_cast<size_t>(length)) == length &&
                       ::fstat(fd, &ours) == 0;
  ::close(fd);
  bool refused = false;
  for (int attempt = 0; written && attempt < 3; ++attempt) {
    if (::link(draft.c_str(), path.c_str()) == 0) {
      portLockFile_ = path;
      portLockDevice_ = static_cast<uint64_t>(ours.st_dev);
      portLockInode_ = static_cast<uint64_t>(ours.st_ino);
      break;
    }
    if (errno != EEXIST) break;
    const PortLockFile there = ReadPortLock(path);
    if (Claims(there)) {
      Refused(path, there.pid, refusal);
      refused = true;
      break;
    }
    // Its program has ended. The program that takes the port next removes
    // such a file, as every program using these files does.
    struct stat now;
    if (there.present && ::lstat(path.c_str(), &now) == 0 && SameFile(now, there.st)) {
      ::unlink(path.c_str());
    }
  }
  ::unlink(draft.c_str());
  return !refused;
}

void DeviceSessionLock::Release() {
  {
    const std::lock_guard<std::mutex> guard(HoldersMutex());
    std::vector<const DeviceSessionLock*>& holders = Holders();
    holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
  }
  // Removed while still locked: a session that opened a file in the
  // meantime finds, once it has the lock, that it is no longer the file at
  // the path, and takes the one there.
  RemoveFiles();
  for (const HeldFile& file : held_) ::close(file.handle);  // closing lets go of the lock
  held_.clear();
  portLockFile_.clear();
}

void DeviceSessionLock::RemoveFiles() const {
  if (!portLockFile_.empty()) {
    struct stat now;
    if (::lstat(portLockFile_.c_str(), &now) == 0 &&
        static_cast<uint64_t>(now.st_dev) == portLockDevice_ &&
        static_cast<uint64_t>(now.st_ino) == portLockInode_) {
      ::unlink(portLockFile_.c_str());
    }
  }
  for (const HeldFile& file : held_) {
    struct stat held;
    struct stat named;
    if (::fstat(file.handle, &held) == 0 && ::lstat(file.path.c_str(), &named) == 0 &&
        SameFile(held, named)) {
      ::unlink(file.path.c_str());
    }
  }
}

void DeviceSessionLock::RemoveAllFilesBeforeExit() {
  const std::lock_guard<std::mutex> guard(HoldersMutex());
  for (const DeviceSessionLock* lock : Holders()) lock->RemoveFiles();
}

}  // namespace qnv::platform
