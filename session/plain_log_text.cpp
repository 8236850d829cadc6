#include "session/plain_log_text.h"

#include <cstdint>
#include <vector>

namespace qnv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed UTF-8 sequence at `at` (0 when there is
// none) and its code point.
size_t DecodeOne(std::string_view text, size_t at, char32_t& out) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    out = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    out = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    out = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    out = (out << 6) | (next & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return length;
}

// The code points of a text as the window decodes it: a byte order mark at
// the start is dropped, every byte of a malformed sequence is U+FFFD.
std::vector<char32_t> Decode(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = DecodeOne(text, i, c);
    if (length == 0) {
      out.push_back(kReplacement);
      ++i;
    } else {
      out.push_back(c);
      i += length;
    }
  }
  return out;
}

// A character as the log shows it: controls as their symbols (C1 controls
// as U+FFFD); a no-break space reads as a space and the separators that the
// log's lines break at read as a line break.
char32_t Shown(char32_t c) {
  if (c < 0xA0) return VisibleControl(c);
  if (c == 0xA0) return U' ';
  if (c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) return U'\n';
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t VisibleControl(char32_t c, bool inName) {
  if (!inName && (c == U'\n' || c == U'\r' || c == U'\t')) return c;
  if (c < 0x20) return 0x2400 + c;  // the Control Pictures block
  if (c == 0x7F) return 0x2421;
  if (c >= 0x80 && c <= 0x9F) return kReplacement;
  return c;
}

std::string VisibleName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char32_t c : Decode(name)) AppendUtf8(out, VisibleControl(c, true));
  return out;
}

std::string PlainLogText::Add(std::string_view text) {
  // An empty text changes nothing, not even a pending "\r".
  if (text.empty()) return {};
  const std::vector<char32_t> chars = Decode(text);
  std::string out;
  out.reserve(text.size() + 1);
  size_t i = 0;
  if (pendingCarriageReturn_ && !chars.empty() && chars.front() == U'\n') i = 1;
  pendingCarriageReturn_ = false;
  for (; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == U'\r') {
      c = U'\n';
      if (i + 1 < chars.size() && chars[i + 1] == U'\n') {
        ++i;
      } else if (i + 1 == chars.size()) {
        pendingCarriageReturn_ = true;
      }
    }
    AppendUtf8(out, Shown(c));
  }
  return out;
}

}  // namespace qnv
