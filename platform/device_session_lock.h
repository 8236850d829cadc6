#pragma once

#include <string>

namespace qnv::platform {

// Marks a serial device as taken by one session of this program from its
// first operation to its last, across the gaps in which the port itself is
// closed. An exclusive advisory lock on a lock file named after the device
// (its real path, so two names of one device meet), kept apart from the
// port's own lock on the open device.
class DeviceSessionLock {
 public:
  DeviceSessionLock() = default;
  ~DeviceSessionLock() { Release(); }
  DeviceSessionLock(const DeviceSessionLock&) = delete;
  DeviceSessionLock& operator=(const DeviceSessionLock&) = delete;

  // False when another session holds the device (`*busy` true) or the lock
  // file cannot be made (`*busy` false); never waits.
  bool Acquire(const std::string& devicePath, bool* busy);
  void Release();
  bool Held() const { return fd_ >= 0; }

  // The lock file of a device.
  static std::string LockPathFor(const std::string& devicePath);

 private:
  int fd_ = -1;
};

}  // namespace qnv::platform
