#pragma once

#include <optional>
#include <string>
#include <string_view>

// The system's conversions behind code_page.h; the names come checked.
namespace qnv::platform::code_page_backend {

bool Knows(const std::string& codePage);
std::optional<std::string> ToUtf8(std::string_view text, const std::string& codePage);
std::optional<std::string> FromUtf8(std::string_view utf8, const std::string& codePage);

}  // namespace qnv::platform::code_page_backend
