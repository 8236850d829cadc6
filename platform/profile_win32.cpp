/*
 * Windows side of the settings file: a byte-range lock on a lock file, folder creation through
 * wide paths, replacement through a work file moved into place, and the default path under the
 * roaming application data folder. Narrow paths are widened for each system call and the folder is
 * narrowed on the way back. Profile's Store calls CreateFolderOf, takes a WriteLock, then calls
 * Rewrite while the lock is held.
 */
#include <shlobj.h>

#include <cwchar>
#include <filesystem>

#include "platform/output_file.h"
#include "platform/profile.h"
#include "platform/profile_backend.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

profile_backend::WriteLock::WriteLock(const std::string& path) {
  HANDLE handle =
      CreateFileW(Widen(path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  handle_ = handle;
  OVERLAPPED first{};
  // One byte at offset 0 is locked; without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the
  // holder closes its handle. The result is not checked, so the write goes ahead either way.
  LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first);  // waits its turn
}

profile_backend::WriteLock::~WriteLock() {
  if (handle_ != kNoHandle) CloseHandle(handle_);  // closing releases the lock
}

void profile_backend::CreateFolderOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(Widen(path));
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
}

profile_backend::Replaced profile_backend::Rewrite(const std::string& path,
                                                   const std::string& data) {
  // A file the user made read-only stays as it is; only a file is replaced.
  switch (CheckTarget(path, nullptr)) {
    case TargetState::Free:
      break;
    case TargetState::File: {
      const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
      // Attributes that cannot be read do not stop the write; only a set read-only attribute does.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Replaced::ReadOnly;
      }
      break;
    }
    default:
      return Replaced::Failed;
  }
  std::string work;
  std::FILE* file = CreateWorkFileBeside(path, &work, nullptr);
  if (file == nullptr) return Replaced::Failed;
  const bool written = WriteToFile(file, data.data(), data.size(), work, nullptr);
  if (!FinishFile(file, work, nullptr) || !written || !MoveIntoPlace(work, path, nullptr)) {
    RemoveFile(work);
    return Replaced::Failed;
  }
  return Replaced::Yes;
}

namespace {

bool IsAbsolute(const std::wstring& path) {
  // Accepts a drive path such as C:\Users or C:/Users and a UNC path such as \\server\share;
  // C:Users and \Users are relative and rejected.
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
          (path[1] == L'\\' || path[1] == L'/'));
}

// FOLDERID_RoamingAppData, spelled out so that no GUID library is linked.
constexpr GUID kRoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};

// The user's roaming application data folder: %APPDATA% when it names one,
// otherwise where the system keeps it.
std::wstring ApplicationDataFolder() {
  const wchar_t* variable = _wgetenv(L"APPDATA");
  // A relative %APPDATA% is ignored rather than resolved against the working directory.
  if (variable != nullptr && IsAbsolute(variable)) return variable;
  wchar_t* known = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(kRoamingAppData, 0, nullptr, &known)) && known) {
    folder = known;
  }
  // The buffer is freed whether or not the query succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(known);
  return folder.empty() ? std::wstring(L".") : folder;
}

}  // namespace

std::string DefaultProfilePath(std::string_view baseName) {
  std::wstring folder = ApplicationDataFolder();
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  // With base name settings and folder C:\Data, this gives C:\Data\qnvdl\settings.INI.
  return Narrow(folder) + "\\qnvdl\\" + std::string(baseName) + ".INI";
}

}  // namespace qnv::platform
