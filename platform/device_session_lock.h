#pragma once

#include <string>
#include <vector>

namespace qnv::platform {

// Marks a serial device as taken by one session of this program from its
// first operation to its last, across the gaps in which the port itself is
// closed. Exclusive advisory locks on lock files named after the device,
// kept apart from the port's own lock on the open device.
//
// A device node is known by its device number, so every name of it meets at
// one lock (a link, a by-id name, a second node made with mknod). The name
// is locked too: a phone's USB port may not exist yet when its session
// starts, and a session started after it appeared must still meet that one.
class DeviceSessionLock {
 public:
  DeviceSessionLock() = default;
  ~DeviceSessionLock() { Release(); }
  DeviceSessionLock(const DeviceSessionLock&) = delete;
  DeviceSessionLock& operator=(const DeviceSessionLock&) = delete;

  // False when another session holds the device (`*busy` true) or a lock
  // file cannot be made (`*busy` false); never waits.
  bool Acquire(const std::string& devicePath, bool* busy);
  void Release();
  bool Held() const { return !fds_.empty(); }

  // The lock files of a device: its device number's (when it exists), its
  // real path's and its name's, each once.
  static std::vector<std::string> LockPathsFor(const std::string& devicePath);
  // Whether two names lead to one device: they share a lock file.
  static bool SameDevice(const std::string& a, const std::string& b);

 private:
  std::vector<int> fds_;
};

}  // namespace qnv::platform
