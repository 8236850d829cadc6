// An image set's build information, as the info button reads it, and the
// text as the console shows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cli/console_view.h"
#include "fuzz/fuzz_input_file.h"
#include "items/image_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qnv::fuzz::InputFile file(data, size);
  bool opened = false;
  const auto text = qnv::ReadBuildInformation(file.Path(), &opened);
  if (!opened) std::abort();
  if (text) {
    if (text->size() > 235) std::abort();
    // Nothing that steers a terminal survives the console's rendering.
    const std::string shown = qnv::cli::FormatMessageLine("Build Information", *text);
    for (const char c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) std::abort();
    }
  }
  return 0;
}
