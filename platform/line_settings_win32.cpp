#include <windows.h>

#include <cerrno>

#include "platform/line_settings.h"

namespace qnv::platform::line {

namespace {

// The caller may report errno as the POSIX build does: set it to the
// nearest match of the system's error.
int Failed(DWORD error) {
  errno = error == ERROR_INVALID_PARAMETER ? EINVAL : EIO;
  return static_cast<int>(error);
}

int Get(NativeHandle port, DCB& dcb) {
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  return ::GetCommState(port, &dcb) ? 0 : Failed(::GetLastError());
}

int Set(NativeHandle port, DCB& dcb) {
  return ::SetCommState(port, &dcb) ? 0 : Failed(::GetLastError());
}

}  // namespace

int ApplyRawLine(NativeHandle port, uint32_t bitsPerSecond, bool evenParity) {
  if (bitsPerSecond == 0) return Failed(ERROR_INVALID_PARAMETER);
  DCB dcb;
  if (int err = Get(port, dcb)) return err;
  dcb.BaudRate = bitsPerSecond;  // any rate the driver takes, not only the CBR_ ones
  dcb.fBinary = TRUE;
  dcb.ByteSize = 8;
  dcb.StopBits = ONESTOPBIT;
  if (evenParity) {
    dcb.fParity = TRUE;
    dcb.Parity = EVENPARITY;
  } else {
    dcb.fParity = FALSE;
    dcb.Parity = NOPARITY;
  }
  // No hardware or software flow control; the modem status lines are not
  // looked at. DTR powers the cable's level shifter, RTS stays raised.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  // Bytes arrive as they are: nothing replaced, nothing dropped, and a line
  // error does not stop the port until someone clears it.
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  int err = Set(port, dcb);
  if (err != 0 && evenParity) {
    // Wine refuses even parity on a pseudo-terminal (which keeps no parity
    // setting) when the line was set to it before; a setting without parity
    // in between lets it through. A real port takes it the first time.
    DCB none = dcb;
    none.fParity = FALSE;
    none.Parity = NOPARITY;
    if (Set(port, none) == 0) err = Set(port, dcb);
  }
  return err;
}

int ApplySpeed(NativeHandle port, uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return Failed(ERROR_INVALID_PARAMETER);
  DCB dcb;
  if (int err = Get(port, dcb)) return err;
  dcb.BaudRate = bitsPerSecond;
  return Set(port, dcb);
}

uint32_t CurrentSpeed(NativeHandle port) {
  DCB dcb;
  if (Get(port, dcb) != 0) return 0;
  return dcb.BaudRate;
}

}  // namespace qnv::platform::line
