/*
 * Converts text between UTF-8 and UTF-16 for Windows calls, turns Windows error codes into text,
 * and decides whether a path names a device rather than a file. Each conversion measures, then
 * fills a buffer of that size; failure gives an empty string.
 */
#include "platform/windows_text_win32.h"

#include <cctype>

namespace qnv::platform {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  // Without an output buffer the call returns the UTF-16 unit count: "é" is two UTF-8 bytes but
  // one unit.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::string WindowsErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its pointer through the cast
  // address; LocalFree releases it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  // System messages end in CR LF, sometimes with a space.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(error);
  return Narrow(text);
}

bool NamesWindowsDevice(const std::string& path) {
  auto isSlash = [](char c) { return c == '\\' || c == '/'; };
  // "\\.\X" and "\\?\X" reach the device namespace; only a drive's path
  // ("\\?\C:\...") or a share's ("\\?\UNC\...") leads to files there.
  if (path.size() >= 4 && isSlash(path[0]) && isSlash(path[1]) &&
      (path[2] == '.' || path[2] == '?') && isSlash(path[3])) {
    // "\\.\COM3" leaves "COM3", neither drive nor share, so a device; "\\?\C:\x" leaves a drive
    // path, so a file.
    const std::string rest = path.substr(4);
    const bool drivePath = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
                           rest[1] == ':' && isSlash(rest[2]);
    std::string head = rest.substr(0, 4);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool share = head.size() == 4 && head.compare(0, 3, "UNC") == 0 && isSlash(head[3]);
    return !drivePath && !share;
  }
  // Otherwise only the last component counts, up to its first dot: "dir\nul.txt" gives stem "nul".
  size_t start = path.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;  // "C:NUL"
  // Trailing spaces and colons are then dropped, so "COM1:" matches too, and case is ignored.
  std::string stem = path.substr(start, path.find('.', start) - start);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  // Only four-letter stems match: "COM10" is not a reserved name here.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace qnv::platform
