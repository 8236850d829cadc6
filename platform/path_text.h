#pragma once

#include <filesystem>
#include <string>

namespace qnv::platform {

// The program keeps file names as UTF-8 text. A std::filesystem::path made
// from a plain string reads it in the system's narrow code page (an ANSI code
// page on Windows), and gives it back the same way; these go through UTF-8
// on every system, so a name with Korean or accented letters stays itself.
inline std::filesystem::path PathFromText(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace qnv::platform
