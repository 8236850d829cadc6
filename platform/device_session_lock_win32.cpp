#include <windows.h>

#include "platform/device_session_lock.h"
#include "platform/port_discovery_backend.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

namespace {

// One object per port, however the port is written ("\\.\com5", "COM5").
std::string LockName(const std::string& devicePath) {
  std::string key = ComPortKey(devicePath);
  for (char& c : key) {
    if (c == '\\') c = '_';  // no folder of the object namespace
  }
  return "Local\\qnvdl-port-" + key;
}

}  // namespace

std::vector<std::string> DeviceSessionLock::LockPathsFor(const std::string& devicePath,
                                                         const LockFolders&) {
  return {LockName(devicePath)};
}

std::vector<std::string> DeviceSessionLock::PortLockPathsFor(const std::string&,
                                                             const LockFolders&) {
  return {};
}

bool DeviceSessionLock::SameDevice(const std::string& a, const std::string& b) {
  return ComPortKey(a) == ComPortKey(b);
}

bool DeviceSessionLock::Acquire(const std::string& devicePath, SessionLockRefusal* refusal) {
  Release();
  SessionLockRefusal unused;
  if (refusal == nullptr) refusal = &unused;
  *refusal = {};
  const std::string name = LockName(devicePath);
  // The object is the lock: whoever makes it holds the port until the last
  // handle to it closes. Made with nobody owning it, so it ties the port to
  // no thread.
  const HANDLE object = CreateMutexW(nullptr, FALSE, Widen(name).c_str());
  const DWORD error = GetLastError();
  if (object == nullptr) {
    // Another user's session made it, with rights that keep us out.
    refusal->kind = error == ERROR_ACCESS_DENIED ? SessionLockRefusal::Kind::OtherSession
                                                 : SessionLockRefusal::Kind::NoLockFile;
    return false;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(object);
    refusal->kind = SessionLockRefusal::Kind::OtherSession;
    return false;
  }
  held_.push_back({name, object});
  return true;
}

void DeviceSessionLock::Release() {
  for (const HeldFile& held : held_) CloseHandle(held.handle);
  held_.clear();
}

// The lock objects end with the process: nothing stays behind.
void DeviceSessionLock::RemoveAllFilesBeforeExit() {}

}  // namespace qnv::platform
