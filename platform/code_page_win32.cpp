#include <windows.h>

#include <cctype>
#include <cstdlib>

#include "platform/code_page_backend.h"

namespace qnv::platform {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The number after `prefix` in `name`, 0 when `name` is not prefix + digits.
UINT NumberAfter(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  UINT number = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000) return 0;
    number = number * 10 + static_cast<UINT>(name[i] - '0');
  }
  return number;
}

// The Windows code page a name stands for ("CP1252", "WINDOWS-1252",
// "ISO-8859-2", "SHIFT_JIS" ...); 0 for a name Windows has no table for.
UINT CodePageNumber(const std::string& codePage) {
  const std::string name = Upper(codePage);
  for (const char* prefix : {"CP", "WINDOWS-", "IBM"}) {
    if (const UINT number = NumberAfter(name, prefix)) return number;
  }
  for (const char* prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"}) {
    const UINT part = NumberAfter(name, prefix);
    if (part >= 1 && part <= 16) return 28590 + part;
  }
  static const struct {
    const char* name;
    UINT number;
  } kNamed[] = {
      {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8}, {"SHIFT_JIS", 932}, {"SHIFT-JIS", 932},
      {"SJIS", 932},      {"GBK", 936},      {"GB2312", 936},    {"GB18030", 54936},
      {"BIG5", 950},      {"BIG-5", 950},    {"UHC", 949},       {"EUC-KR", 51949},
      {"EUC-JP", 20932},  {"KOI8-R", 20866}, {"KOI8-U", 21866},  {"US-ASCII", 20127},
      {"ASCII", 20127},   {"LATIN1", 28591},
  };
  for (const auto& entry : kNamed) {
    if (name == entry.name) return entry.number;
  }
  return 0;
}

// Code pages that hold all of Unicode: nothing is unmappable and the best-fit
// flags are refused.
bool IsUnicodeCodePage(UINT codePage) {
  return codePage == CP_UTF8 || codePage == 54936;
}

// In Windows' own code pages the control characters U+0080..U+009F stand
// for bytes that have no character; only the ISO 8859 pages define them.
bool C1IsACharacter(UINT codePage) {
  return IsUnicodeCodePage(codePage) || (codePage >= 28591 && codePage <= 28606);
}

bool HasUnassignedC1(const std::wstring& text, UINT codePage) {
  if (C1IsACharacter(codePage)) return false;
  for (const wchar_t c : text) {
    if (c >= 0x80 && c <= 0x9F) return true;
  }
  return false;
}

// Bytes to UTF-16, nothing when a byte sequence has no character or is cut.
std::optional<std::wstring> Decode(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int length =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                          length) != length) {
    return std::nullopt;
  }
  return wide;
}

// UTF-16 to bytes, nothing when a character has no exact counterpart (no
// best-fit look-alikes, no default character).
std::optional<std::string> Encode(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  if (wide.size() > 0x7FFFFFFF) return std::nullopt;
  const int size = static_cast<int>(wide.size());
  const bool unicode = IsUnicodeCodePage(codePage);
  const DWORD flags = unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = unicode ? nullptr : &usedDefault;
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, used);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr,
                          used) != length ||
      usedDefault) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

bool code_page_backend::Knows(const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  // A code page whose conversions take no strict flags cannot convert exactly.
  return number != 0 && IsValidCodePage(number) && Decode("A", number) == std::wstring(L"A") &&
         Encode(L"A", number) == std::string("A");
}

std::optional<std::string> code_page_backend::ToUtf8(std::string_view text,
                                                     const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  if (number == 0 || !IsValidCodePage(number)) return std::nullopt;
  const std::optional<std::wstring> wide = Decode(text, number);
  if (!wide || HasUnassignedC1(*wide, number)) return std::nullopt;
  // The way back must give the same bytes: a table that maps two byte
  // sequences to one character, or decodes by best fit, is not exact.
  if (Encode(*wide, number) != std::string(text)) return std::nullopt;
  return Encode(*wide, CP_UTF8);
}

std::optional<std::string> code_page_backend::FromUtf8(std::string_view utf8,
                                                       const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  if (number == 0 || !IsValidCodePage(number)) return std::nullopt;
  const std::optional<std::wstring> wide = Decode(utf8, CP_UTF8);
  if (!wide || HasUnassignedC1(*wide, number)) return std::nullopt;
  std::optional<std::string> bytes = Encode(*wide, number);
  if (!bytes || Decode(*bytes, number) != wide) return std::nullopt;
  return bytes;
}

}  // namespace qnv::platform
