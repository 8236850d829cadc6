#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>

#include "platform/output_file.h"
#include "platform/output_file_backend.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

namespace {

using output_file_backend::Fail;

bool FailWindows(WriteFailure* failure, const std::string& path, DWORD error) {
  return Fail(failure, path, WindowsErrorText(error != 0 ? error : ERROR_GEN_FAILURE));
}

std::string NotRegular(const std::string& kind) {
  return "not a regular file (" + kind + "); it is left as it is";
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Where the last part of a path starts, after its folder's slash or a drive.
size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// The folder a path names its file in ("." for a bare name), and how a name
// is joined to it.
std::string FolderOf(const std::string& path) {
  const size_t start = NameStart(path);
  if (start == 0) return ".";
  if (start == 2 && path[1] == ':') return path.substr(0, 2) + ".";                // "C:name"
  if (start == 1 || (start == 3 && path[1] == ':')) return path.substr(0, start);  // a root
  return path.substr(0, start - 1);
}

std::string JoinBeside(const std::string& target, const std::string& name) {
  const size_t start = NameStart(target);
  return target.substr(0, start) + name;
}

std::string NameOf(const std::string& path) {
  return path.substr(NameStart(path));
}

// What a path holds, the link at its end followed: false with `error` when
// nothing can be found there (a link that leads nowhere: ERROR_FILE_NOT_FOUND).
bool Follow(const std::string& path, DWORD* attributes, DWORD* type, DWORD* error) {
  HANDLE handle =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  *error = known ? 0 : GetLastError();
  *type = GetFileType(handle);
  *attributes = info.dwFileAttributes;
  CloseHandle(handle);
  return known;
}

// The folder must be there before a name in it can be: a missing folder is
// named itself rather than the file that could not be made in it.
bool CheckFolder(const std::string& target, WriteFailure* failure) {
  const std::string folder = FolderOf(target);
  const DWORD attributes = GetFileAttributesW(Widen(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailWindows(failure, folder, GetLastError());
  if (!IsFolder(attributes)) return FailWindows(failure, folder, ERROR_DIRECTORY);
  return true;
}

// Creates a new file: never an existing one, never through a link.
HANDLE CreateExclusive(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// The C stream the callers write through, over the new file's handle.
std::FILE* AsStream(HANDLE handle, const std::string& path, WriteFailure* failure) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    const int error = errno;
    CloseHandle(handle);
    DeleteFileW(Widen(path).c_str());
    Fail(failure, path, SystemReason(error != 0 ? error : EIO));
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    _close(fd);  // closes the handle too
    DeleteFileW(Widen(path).c_str());
    Fail(failure, path, SystemReason(error != 0 ? error : EIO));
  }
  return file;
}

// Removes a file or a link (a link to a folder is removed as a folder is).
bool RemoveName(const std::string& path, DWORD* error) {
  const std::wstring wide = Widen(path);
  if (DeleteFileW(wide.c_str())) return true;
  *error = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && IsLink(attributes) && IsFolder(attributes) &&
      RemoveDirectoryW(wide.c_str())) {
    return true;
  }
  return IsMissing(*error);
}

}  // namespace

bool output_file_backend::Exists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool output_file_backend::KeepAside(const std::string& target, std::string* aside, bool* moved,
                                    WriteFailure* failure) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *aside =
        JoinBeside(target, "." + NameOf(target) + ".old" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(counter.fetch_add(1)));
    if (CreateHardLinkW(Widen(*aside).c_str(), Widen(target).c_str(), nullptr)) {
      *moved = false;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    if (MoveFileExW(Widen(target).c_str(), Widen(*aside).c_str(), MOVEFILE_WRITE_THROUGH)) {
      *moved = true;
      return true;
    }
    return FailWindows(failure, target, GetLastError());
  }
  return FailWindows(failure, target, ERROR_FILE_EXISTS);
}

bool output_file_backend::Rename(const std::string& from, const std::string& to,
                                 WriteFailure* failure) {
  // A link at `to` is replaced itself; a folder there refuses the move.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return FailWindows(failure, to, GetLastError());
  }
  return true;
}

TargetState CheckTarget(const std::string& target, WriteFailure* failure) {
  if (NamesWindowsDevice(target)) {
    Fail(failure, target, NotRegular("a device"));
    return TargetState::Unfit;
  }
  DWORD attributes = GetFileAttributesW(Widen(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return TargetState::Free;
    FailWindows(failure, target, error);
    return TargetState::Unfit;
  }
  DWORD type = FILE_TYPE_DISK;
  if (IsLink(attributes)) {
    // A link counts as what it names; one that leads nowhere is replaced.
    DWORD error = 0;
    if (!Follow(target, &attributes, &type, &error)) {
      if (IsMissing(error)) return TargetState::Free;
      FailWindows(failure, target, error);
      return TargetState::Unfit;
    }
  }
  if (IsFolder(attributes)) {
    Fail(failure, target, SystemReason(EISDIR));
    return TargetState::Folder;
  }
  if (type != FILE_TYPE_DISK) {
    Fail(failure, target, NotRegular(type == FILE_TYPE_PIPE ? "a pipe" : "a device"));
    return TargetState::Unfit;
  }
  return TargetState::File;
}

std::FILE* CreateWorkFile(const std::string& target, const std::string& workPath,
                          WriteFailure* failure) {
  if (!CheckFolder(target, failure)) return nullptr;
  if (CheckTarget(target, failure) == TargetState::Unfit) return nullptr;
  if (NamesWindowsDevice(workPath)) {
    Fail(failure, workPath, NotRegular("a device"));
    return nullptr;
  }
  // What an earlier run left (a file or a link) goes; anything else there
  // is not ours to remove.
  const DWORD attributes = GetFileAttributesW(Widen(workPath).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (IsFolder(attributes) && !IsLink(attributes)) {
      Fail(failure, workPath, NotRegular("a folder"));
      return nullptr;
    }
    DWORD error = 0;
    if (!RemoveName(workPath, &error)) {
      FailWindows(failure, workPath, error);
      return nullptr;
    }
  } else if (const DWORD error = GetLastError(); !IsMissing(error)) {
    FailWindows(failure, workPath, error);
    return nullptr;
  }
  HANDLE handle = CreateExclusive(workPath);
  if (handle == INVALID_HANDLE_VALUE) {
    FailWindows(failure, workPath, GetLastError());
    return nullptr;
  }
  return AsStream(handle, workPath, failure);
}

std::FILE* CreateWorkFileBeside(const std::string& target, std::string* workPath,
                                WriteFailure* failure) {
  if (!CheckFolder(target, failure)) return nullptr;
  if (CheckTarget(target, failure) == TargetState::Unfit) return nullptr;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *workPath =
        JoinBeside(target, "." + NameOf(target) + ".tmp" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(counter.fetch_add(1)));
    HANDLE handle = CreateExclusive(*workPath);
    if (handle != INVALID_HANDLE_VALUE) return AsStream(handle, *workPath, failure);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      FailWindows(failure, *workPath, error);
      return nullptr;
    }
  }
  FailWindows(failure, *workPath, ERROR_FILE_EXISTS);
  return nullptr;
}

bool FinishFile(std::FILE* file, const std::string& path, WriteFailure* failure) {
  if (file == nullptr) return Fail(failure, path, SystemReason(EBADF));
  std::string reason;
  errno = 0;
  if (std::fflush(file) != 0) {
    reason = SystemReason(errno != 0 ? errno : EIO);
  } else if (std::ferror(file) != 0) {
    reason = SystemReason(EIO);  // an earlier write failed; its reason was reported then
  } else {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
      reason = WindowsErrorText(GetLastError());
    }
  }
  errno = 0;
  if (std::fclose(file) != 0 && reason.empty()) reason = SystemReason(errno != 0 ? errno : EIO);
  return reason.empty() || Fail(failure, path, reason);
}

uint64_t FileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void RemoveFile(const std::string& path) {
  DWORD error = 0;
  (void)RemoveName(path, &error);
}

}  // namespace qnv::platform
