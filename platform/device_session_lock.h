#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_handle.h"
#include "platform/port_open_error.h"

namespace qnv::platform {

// Where the locks live. Tests point the folders at a temporary one. Windows
// keeps its locks among the system's named objects and needs no folder.
struct LockFolders {
  // The session locks go into the first of these the program may write in.
  std::vector<std::string> sessionDirs = {"/run/lock", "/tmp"};
  // Where serial programs keep their LCK..name files; ours goes into the
  // first of them the program may write in.
  std::vector<std::string> portLockDirs = {"/run/lock", "/var/lock", "/run/lock/lockdev"};
  std::string procRoot = "/proc";

  // Every lock in the one folder `dir`.
  static LockFolders In(const std::string& dir);
};

// Why a device could not be taken.
struct SessionLockRefusal {
  enum class Kind {
    None,
    OtherSession,  // another session of this program holds it
    LockFile,      // another program's LCK..name file claims it
    NoLockFile,    // a lock file could not be made
  };
  Kind kind = Kind::None;
  // LockFile: the program the file names (pid 0 when it names none that can
  // be read) and the file.
  PortHolder owner;
  std::string lockFile;
};

// Marks a serial device as taken by one session of this program from its
// first operation to its last, across the gaps in which the port itself is
// closed. Exclusive advisory locks on lock files named after the device,
// kept apart from the port's own lock on the open device.
//
// A device node is known by its device number, so every name of it meets at
// one lock (a link, a by-id name, a second node made with mknod). The name
// is locked too: a phone's USB port may not exist yet when its session
// starts, and a session started after it appeared must still meet that one.
//
// The lock is the flock, never the file: a session removes its files on its
// way out, and one that dies leaves files nobody holds, which the next
// session takes over.
//
// Serial programs of other makers mark a port they use with a file
// LCK..ttyUSB0 holding their pid; a port so marked by a running program is
// refused, and a session marks its own port that way while it holds it.
//
// On Windows a port is its COM name: the lock is a named object of the
// user's logon session, Local\qnvdl-port-COM5, that exists while a session
// holds it and ends with that session's process. There are no lock files.
class DeviceSessionLock {
 public:
  explicit DeviceSessionLock(LockFolders folders = {}) : folders_(std::move(folders)) {}
  ~DeviceSessionLock() { Release(); }
  DeviceSessionLock(const DeviceSessionLock&) = delete;
  DeviceSessionLock& operator=(const DeviceSessionLock&) = delete;

  // False with the reason in `*refusal` when the device cannot be taken;
  // never waits.
  bool Acquire(const std::string& devicePath, SessionLockRefusal* refusal = nullptr);
  // Removes the lock files, then lets go of the locks.
  void Release();
  bool Held() const { return !held_.empty(); }

  // The session lock files of a device: its device number's (when it
  // exists), its real path's and its name's, each once.
  static std::vector<std::string> LockPathsFor(const std::string& devicePath,
                                               const LockFolders& folders = {});
  // The LCK..name files that claim a device, in every folder: by the names
  // of its real path and of the name as given.
  static std::vector<std::string> PortLockPathsFor(const std::string& devicePath,
                                                   const LockFolders& folders = {});
  // Whether two names lead to one device: they share a lock file.
  static bool SameDevice(const std::string& a, const std::string& b);

  // For an exit that skips the destructors (a second Ctrl-C): removes the
  // files of every lock this process holds; the locks end with the process.
  static void RemoveAllFilesBeforeExit();

 private:
  struct HeldFile {
    std::string path;  // on Windows the lock object's name
    NativeHandle handle = kNoHandle;
  };
  // Whether another program's LCK..name file claims the port; the refusal then.
  bool PortClaimed(const std::string& devicePath, SessionLockRefusal* refusal) const;
  // Marks the port with our own LCK..name file where we may; false when
  // another program's took its place first.
  bool MarkPort(const std::string& devicePath, SessionLockRefusal* refusal);
  void Refused(const std::string& lockFile, int pid, SessionLockRefusal* refusal) const;
  // Removes our files that are still the ones at their paths.
  void RemoveFiles() const;

  LockFolders folders_;
  std::vector<HeldFile> held_;
  std::string portLockFile_;  // our LCK..name file, "" when we made none
  // Which file our LCK..name file is (device and inode numbers).
  uint64_t portLockDevice_ = 0;
  uint64_t portLockInode_ = 0;
};

}  // namespace qnv::platform
