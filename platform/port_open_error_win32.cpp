/*
 * Turns a Windows error code from opening a COM port into text for the operator: the system's
 * message, then a hint about what to do. The holder lookups and GatherPortOpenFacts return empty
 * results, so PortOpenHint says "another program" unless a caller passes facts that list holders.
 * ProcessCommand is the one function here that queries the system, reducing a process id to its
 * executable's file name made printable.
 */
#include <windows.h>

#include "platform/port_names.h"
#include "platform/port_open_error.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

// Windows names no process that holds a COM port: opening one exclusively
// is all it tells. The lists stay empty and the hints say "another program".

std::vector<PortHolder> ProcessesHoldingDevice(const std::string& /*devicePath*/,
                                               const std::string& /*procRoot*/) {
  return {};
}

std::vector<PortHolder> OtherProcessesHoldingDevice(const std::string& /*devicePath*/,
                                                    const std::string& /*procRoot*/) {
  return {};
}

std::string ProcessCommand(int pid, const std::string& /*procRoot*/) {
  if (pid <= 0) return "";
  // Limited query rights are enough for QueryFullProcessImageNameW; a process that cannot be
  // opened gives "".
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return "";
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  // size goes in as the buffer's capacity in characters and comes back as the count written
  // without the terminator; a path longer than MAX_PATH fails the call and yields "".
  const BOOL found = ::QueryFullProcessImageNameW(process, 0, path, &size);
  ::CloseHandle(process);
  if (!found) return "";
  std::wstring name(path, size);
  // Only the file name is kept: C:\Tools\term.exe becomes term.exe.
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  // As on Linux: printable ASCII only, so the name cannot steer a terminal.
  std::string command = Narrow(name);
  for (char& c : command) {
    // Each byte of the narrowed name is checked on its own; a non-ASCII byte is below 0x20 where
    // char is signed and above 0x7E where it is unsigned, so either way it becomes '?'.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return command;
}

PortOpenFacts GatherPortOpenFacts(const std::string& /*devicePath*/, int /*err*/,
                                  const std::string& /*procRoot*/) {
  return {};
}

std::string PortOpenHint(const std::string& devicePath, int err, const PortOpenFacts& facts) {
  const std::string port = PortShownName(devicePath);
  // err carries a Windows error code in an int; a code with no case gets an empty hint, and
  // PortOpenErrorText then shows the system text alone.
  switch (static_cast<DWORD>(err)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
      return port +
             " does not exist: check the cable and the port's number in Device Manager (Ports "
             "(COM & LPT)), and the port map (the Ports... button or 'qnvdl-cli ports' list the "
             "serial devices).";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      if (!facts.holders.empty()) {
        return port + " is in use by " + HolderList(facts.holders) +
               "; close that program and try again.";
      }
      return port + " is in use by another program; close that program and try again.";
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return port + " is not a serial device.";
    default:
      return "";
  }
}

std::string PortOpenErrorText(const std::string& devicePath, int err) {
  // GatherPortOpenFacts returns empty facts here, so a busy port's hint names "another program".
  return PortOpenErrorText(devicePath, err, GatherPortOpenFacts(devicePath, err, ""));
}

std::string PortOpenErrorText(const std::string& devicePath, int err, const PortOpenFacts& facts) {
  std::string text = WindowsErrorText(static_cast<DWORD>(err));
  const std::string hint = PortOpenHint(devicePath, err, facts);
  // The hint goes on its own line below the system's message.
  if (!hint.empty()) text += "\n" + hint;
  return text;
}

}  // namespace qnv::platform
