#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qnv::platform {

// The Windows code page in which content lists name their files, unless the
// settings or the command line choose another.
inline constexpr char kDefaultCodePage[] = "CP1252";

// Whether the system can convert between `codePage` and UTF-8 ("CP1252",
// "CP932", "ISO-8859-2" ...). Names with conversion modifiers ('/') are
// refused, so a conversion is always exact.
bool IsKnownCodePage(std::string_view codePage);

// Exact conversions: nothing when a byte sequence has no counterpart in the
// other encoding, the input ends inside a character, or the code page is
// unknown. Nothing is ever replaced or dropped.
std::optional<std::string> CodePageToUtf8(std::string_view text, std::string_view codePage);
std::optional<std::string> Utf8ToCodePage(std::string_view utf8, std::string_view codePage);

}  // namespace qnv::platform
