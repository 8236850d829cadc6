#pragma once

#include <cstdint>

#include "platform/native_handle.h"

// Line settings of an open serial device: through termios2 on Linux, which
// takes any speed as a number (812,000 bit/s has no B-constant) and is kept
// apart from <termios.h> because the kernel's termios2 header redefines the
// same structures; through the device control block on Windows. Internal to
// the serial port.
namespace qnv::platform::line {

// Raw 8-bit line, one stop bit, parity none or even (with input parity
// checking), receiver on, modem status ignored, no software or hardware flow
// control, reads never block in the driver. Returns 0 or the system's error
// code (an errno value; on Windows GetLastError(), with errno set to match).
int ApplyRawLine(NativeHandle port, uint32_t bitsPerSecond, bool evenParity);

// Changes only the speed. Returns 0 or the system's error code.
int ApplySpeed(NativeHandle port, uint32_t bitsPerSecond);

// The output speed the device reports, 0 when it cannot be read.
uint32_t CurrentSpeed(NativeHandle port);

}  // namespace qnv::platform::line
