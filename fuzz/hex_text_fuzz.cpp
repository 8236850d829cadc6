// Hexadecimal start addresses and the rest of the command line's words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* item : {"nor@", "nand@"}) {
    (void)qnv::cli::ParseCommandLine(
        {"--port", "/dev/null", "start", "download", std::string(item) + text + "=f.img"});
  }
  // The whole input as words, split at NUL bytes.
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  (void)qnv::cli::ParseCommandLine(words);
  return 0;
}
