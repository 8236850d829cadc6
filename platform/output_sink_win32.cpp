#include <io.h>

#include "platform/output_sink.h"
#include "platform/output_sink_backend.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

namespace {

OutputOpenResult Refuse(const std::string& path, const std::string& why, std::string* error,
                        OutputOpenResult result = OutputOpenResult::Failed) {
  if (error != nullptr) *error = path + ": " + why;
  return result;
}

bool IsPipeName(const std::string& path) {
  if (path.size() < 9) return false;
  std::string head = path.substr(0, 9);
  for (char& c : head) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return head == "\\\\.\\pipe\\";
}

// Why a file could not be opened; a pipe without a reader is told apart.
OutputOpenResult OpenFailure(const std::string& path, DWORD openError, std::string* error) {
  if (IsPipeName(path) && (openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PIPE_BUSY)) {
    return Refuse(path, "no program reads this pipe", error, OutputOpenResult::NoReader);
  }
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Refuse(path, "a folder; give a file's name", error);
  }
  return Refuse(path, WindowsErrorText(openError), error);
}

}  // namespace

OutputOpenResult output_sink_backend::OpenOutput(const std::string& path, OutputMode mode,
                                                 NativeHandle* out, std::string* error) {
  const std::wstring wide = Widen(path);
  const bool device = NamesWindowsDevice(path);
  // Nothing is created or written through a link: where links exist, one
  // planted in a shared folder could send the output anywhere.
  const DWORD attributes = device ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refuse(path, "a symbolic link; give the file's own name", error);
  }
  // Appending to a file: every write goes to its end, whoever else writes
  // it. Devices and pipes take plain writes.
  const DWORD access =
      mode == OutputMode::Append && !device ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
  HANDLE handle =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  device ? OPEN_EXISTING : OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | (device ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenFailure(path, GetLastError(), error);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (device || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      CloseHandle(handle);
      return Refuse(path, "not a file, a pipe or a character device", error);
    }
    // Another name of the file may be one planted for it (a hard link).
    if (info.nNumberOfLinks > 1) {
      CloseHandle(handle);
      return Refuse(path, "the file has other names (hard links); give a file of its own", error);
    }
    if (mode == OutputMode::Replace && !SetEndOfFile(handle)) {
      const DWORD truncateError = GetLastError();
      CloseHandle(handle);
      return Refuse(path, WindowsErrorText(truncateError), error);
    }
  } else if (type != FILE_TYPE_PIPE && type != FILE_TYPE_CHAR) {
    CloseHandle(handle);
    return Refuse(path, "not a file, a pipe or a character device", error);
  }
  *out = handle;
  return OutputOpenResult::Opened;
}

NativeHandle output_sink_backend::DescriptorHandle(int fd) {
  if (fd < 0) return kNoHandle;  // the C library would call it an invalid parameter
  const intptr_t handle = _get_osfhandle(fd);
  // No console and no redirection: the descriptor leads nowhere.
  if (handle == -1 || handle == -2 || handle == 0) return kNoHandle;
  return reinterpret_cast<HANDLE>(handle);
}

std::string output_sink_backend::WriteAll(NativeHandle handle, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    // A pipe whose reader went away fails with its reason; Windows raises
    // no signal for it.
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) {
      return WindowsErrorText(GetLastError());
    }
    if (written == 0) return WindowsErrorText(ERROR_WRITE_FAULT);
    done += written;
  }
  return {};
}

void output_sink_backend::CloseOutput(NativeHandle handle) {
  CloseHandle(handle);
}

void KeepGoingWhenOutputsFail() {
  // Nothing to do: a failed write on Windows returns its error and never
  // ends the process.
}

}  // namespace qnv::platform
