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

}  // namespace qnv::platform
