#include <iconv.h>

#include <cerrno>

#include "platform/code_page_backend.h"

namespace qnv::platform {
namespace {

constexpr char kUtf8[] = "UTF-8";

// One conversion descriptor for the length of a call.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> Convert(std::string_view text) {
    std::string out;
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[1024];
    while (true) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      // A null input flushes the shift state once the text is consumed.
      const size_t rc = inLeft > 0 ? iconv(cd_, &in, &inLeft, &outPtr, &outLeft)
                                   : iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        return std::nullopt;  // EILSEQ or EINVAL: no exact counterpart
      }
      // glibc counts characters converted in a non-reversible way; exact
      // conversions only.
      if (rc != 0) return std::nullopt;
      if (inLeft == 0 && outPtr == buffer) return out;
    }
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool code_page_backend::Knows(const std::string& codePage) {
  return Converter(kUtf8, codePage).Ok() && Converter(codePage, kUtf8).Ok();
}

std::optional<std::string> code_page_backend::ToUtf8(std::string_view text,
                                                     const std::string& codePage) {
  Converter converter(kUtf8, codePage);
  if (!converter.Ok()) return std::nullopt;
  return converter.Convert(text);
}

std::optional<std::string> code_page_backend::FromUtf8(std::string_view utf8,
                                                       const std::string& codePage) {
  Converter converter(codePage, kUtf8);
  if (!converter.Ok()) return std::nullopt;
  return converter.Convert(utf8);
}

}  // namespace qnv::platform
