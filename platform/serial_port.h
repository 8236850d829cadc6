#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cancel.h"

namespace qnv::platform {

enum class Parity { None, Even };

// One serial device over termios: a real tty or a pseudo-terminal.
// 8 data bits, one stop bit, no XON/XOFF, no CTS/DSR output flow control.
// Any speed is accepted, including non-standard rates such as 812,000
// (set through termios2 / BOTHER). RTS stays raised while the port is open
// (the line has no RTS toggle mode).
class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;

  // Opens an existing device for reading and writing, exclusively: a second
  // open of the same device (by any process) fails. Raises DTR and RTS; a
  // device without modem lines is not an error. On failure returns false and
  // sets *error to the system's text, followed on the next lines by what the
  // operator can do (PortOpenErrorText: join the device's group, close the
  // program holding it ...) when there is something to say.
  bool Open(const std::string& devicePath, std::string* error);

  // Applies speed, 8 data bits, the parity, one stop bit, raw mode, parity
  // checking on input when parity is even, no software or hardware flow
  // control. Returns false on failure.
  bool Configure(uint32_t bitsPerSecond, Parity parity);
  // Changes only the line speed. Returns false on failure.
  bool SetSpeed(uint32_t bitsPerSecond);
  // The line speed the device reports, 0 if unknown or closed.
  uint32_t Speed() const;

  // Read and Write put the bytes they moved into the wire trace when it runs
  // (platform/wire_trace.h).

  // One read: waits at most timeoutMs (wall clock) for the first bytes, then
  // returns what is available up to n. Returns the count (possibly 0), or -1
  // when the device fails, is closed, or `cancel` is requested.
  long Read(uint8_t* buffer, size_t n, double timeoutMs, const CancelToken* cancel);
  // One write: writes as much of data as the device takes within timeoutMs.
  // Returns the count (possibly 0), or -1 on failure or cancellation.
  long Write(const uint8_t* data, size_t n, double timeoutMs, const CancelToken* cancel);

  // Bytes received and not yet read; 0 when closed or unknown.
  size_t Available() const;

  // Waits until the bytes written so far have left, at most timeoutMs (wall
  // clock) and not past a cancel request: the driver's transmit queue is
  // watched until it is empty, then the driver lets the UART send its last
  // bytes. A pseudo-terminal has no transmitter: what was written is its
  // peer's input already, so it reports nothing queued. True when nothing is
  // left to send.
  bool DrainOutput(double timeoutMs, const CancelToken* cancel);
  // Drops unread input.
  void PurgeInput();
  // Drops output that has not left yet.
  void PurgeOutput();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string device_;  // as opened; names the port in the wire trace
};

}  // namespace qnv::platform
