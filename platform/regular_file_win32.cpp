#include <climits>

#include "platform/regular_file.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {
namespace {

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_DRIVE || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME;
}

}  // namespace

FileStatus RegularFile::Open(const std::string& path, uint64_t maxSize) {
  Close();
  if (path.empty()) return FileStatus::Missing;
  // A serial port, a console or a pipe is refused by its name: opening one
  // may already change something (a port's lines) or wait for a peer.
  if (NamesWindowsDevice(path)) return FileStatus::NotRegular;
  // Backup semantics: a folder opens too, so it is told apart from a file
  // that cannot be read. Others may go on reading, writing and renaming.
  HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return FileStatus::Missing;
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FileStatus::NotRegular;
    }
    return FileStatus::Unreadable;
  }
  FileStatus status = FileStatus::Ok;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    status = FileStatus::NotRegular;
  } else if (!GetFileInformationByHandle(handle, &info)) {
    status = FileStatus::Unreadable;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status = FileStatus::NotRegular;
  } else if (!GetFileSizeEx(handle, &size)) {
    status = FileStatus::Unreadable;
  } else if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxSize) {
    status = FileStatus::TooLarge;
  }
  if (status != FileStatus::Ok) {
    CloseHandle(handle);
    return status;
  }
  fd_ = handle;
  size_ = static_cast<uint64_t>(size.QuadPart);
  return FileStatus::Ok;
}

void RegularFile::Close() {
  if (fd_ != kNoHandle) CloseHandle(fd_);
  fd_ = kNoHandle;
  size_ = 0;
}

long RegularFile::Read(uint8_t* buffer, size_t n) {
  if (fd_ == kNoHandle) return -1;
  // One call moves at most what a DWORD and the result's type can count.
  const DWORD chunk = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
  DWORD got = 0;
  if (!ReadFile(fd_, buffer, chunk, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

bool RegularFile::LockShared() {
  if (fd_ == kNoHandle) return false;
  OVERLAPPED whole{};
  return LockFileEx(fd_, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

uint64_t RegularFile::CurrentSize() const {
  LARGE_INTEGER size{};
  if (fd_ == kNoHandle || !GetFileSizeEx(fd_, &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool RegularFile::SeekTo(uint64_t offset) {
  if (fd_ == kNoHandle || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(fd_, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace qnv::platform
