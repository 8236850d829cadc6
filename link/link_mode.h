#pragma once

#include <cstdint>

namespace qnv {

// LinkMode: the cable the phone is reached over. UART adds the pauses the
// phone needs over the cable, USB adds FP_UsbFinish. Only the low byte is
// compared.
enum : uint8_t { LINK_UART = 0xC9, LINK_USB = 0x55 };

}  // namespace qnv
