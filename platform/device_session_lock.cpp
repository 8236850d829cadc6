/*
 * Points both the session locks and the port locks at one folder; procRoot keeps its default.
 */
#include "platform/device_session_lock.h"

namespace qnv::platform {

LockFolders LockFolders::In(const std::string& dir) {
  LockFolders folders;
  folders.sessionDirs = {dir};
  folders.portLockDirs = {dir};
  return folders;
}

}  // namespace qnv::platform
