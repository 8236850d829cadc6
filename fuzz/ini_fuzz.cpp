// The settings file: every read of it, and a write that keeps it readable.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input_file.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qnv::fuzz::InputFile file(data, size);
  qnv::platform::Profile profile(file.Path());
  (void)profile.GetSection("Ports");
  (void)profile.GetInt("QuokkaDL", "UartPort", 0);
  (void)profile.GetString("QuokkaDL", "ContentListCodePage", "");
  if (profile.WriteInt("QuokkaDL", "m_nDownloadNum", 7) &&
      profile.GetInt("QuokkaDL", "m_nDownloadNum", 0) != 7) {
    __builtin_trap();
  }
  ::unlink((file.Path() + ".lock").c_str());
  return 0;
}
