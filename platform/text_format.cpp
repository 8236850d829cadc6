/*
 * Builds strings from printf formats, from messages with one path placeholder, and from ASCII-only
 * lower-casing.
 */
#include "platform/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace qnv {

std::string StrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // A first pass without a buffer measures the length; it consumes args, which is why the copy
  // exists for the second pass.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // Size plus one leaves room for the closing null; a negative or zero length gives an empty
    // string.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

std::string WithPath(std::string_view format, std::string_view value) {
  std::string out(format);
  const size_t at = out.find("%s");
  // replace inserts value verbatim, so a '%' in a path is never read as a format.
  return at == std::string::npos ? out : out.replace(at, 2, value);
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace qnv
