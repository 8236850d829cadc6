#pragma once

#include <windows.h>

#include <string>

namespace qnv::platform {

// The program's texts are UTF-8; Windows' wide calls take UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The system's text for an error code ("The system cannot find the file
// specified."), as UTF-8 without the line end Windows puts after it.
std::string WindowsErrorText(DWORD error);

// Whether a path names a device rather than a file: a name in the device
// namespace ("\\.\COM5", "\\.\pipe\x") or a reserved DOS device name in
// any folder ("NUL", "CON", "COM1", "LPT1.txt"). Opening one may have effects
// (a serial port's lines change), so such paths are judged by name first.
bool NamesWindowsDevice(const std::string& path);

}  // namespace qnv::platform
