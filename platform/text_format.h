#pragma once

#include <string>
#include <string_view>

namespace qnv {

// printf into a std::string of any length; the log and box texts are
// written with printf formats, so they stay readable beside their output.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `format` with its first "%s" replaced by `value` and nothing else read as
// a format: message texts that name a file the operator chose.
std::string WithPath(std::string_view format, std::string_view value);

// ASCII letters in lower case, everything else as it is: names the operator
// types (COM ports, settings keys, command words) compare without case.
std::string FoldCase(std::string_view text);

}  // namespace qnv
