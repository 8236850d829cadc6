#pragma once

#include <string>

namespace qnv {

// printf into a std::string of any length; the log and box texts are
// written with printf formats, so they stay readable beside their output.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qnv
