#pragma once

#include <cstdint>

// Line settings through termios2, which takes any speed as a number
// (812,000 bit/s has no B-constant). Kept apart from <termios.h> because the
// kernel's termios2 header redefines the same structures. Internal to the
// serial port.
namespace qnv::platform::line {

// Raw 8-bit line, one stop bit, parity none or even (with input parity
// checking), receiver on, modem status ignored, no software or hardware flow
// control, reads never block in the driver. Returns 0 or an errno value.
int ApplyRawLine(int fd, uint32_t bitsPerSecond, bool evenParity);

// Changes only the speed. Returns 0 or an errno value.
int ApplySpeed(int fd, uint32_t bitsPerSecond);

// The output speed the device reports, 0 when it cannot be read.
uint32_t CurrentSpeed(int fd);

}  // namespace qnv::platform::line
