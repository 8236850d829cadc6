/*
 * Checks a code page name and hands each conversion to the platform backend, which does the actual
 * work.
 */
#include "platform/code_page.h"

#include "platform/code_page_backend.h"

namespace qnv::platform {
namespace {

bool UsableName(std::string_view codePage) {
  // Empty names and names with '/' never reach the backend; both conversions return nothing for
  // them.
  return !codePage.empty() && codePage.find('/') == std::string_view::npos;
}

}  // namespace

bool IsKnownCodePage(std::string_view codePage) {
  return UsableName(codePage) && code_page_backend::Knows(std::string(codePage));
}

std::optional<std::string> CodePageToUtf8(std::string_view text, std::string_view codePage) {
  if (!UsableName(codePage)) return std::nullopt;
  return code_page_backend::ToUtf8(text, std::string(codePage));
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, std::string_view codePage) {
  if (!UsableName(codePage)) return std::nullopt;
  return code_page_backend::FromUtf8(utf8, std::string(codePage));
}

}  // namespace qnv::platform
