#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cancel.h"
#include "platform/native_handle.h"

namespace qnv::platform {

enum class Parity { None, Even };

// Whether SerialPort::Open may use a device that another program has open
// (the operator knows and says so): each session's own choice.
enum class PortSharing { Exclusive, Shared };

// What a wait on the port waits for: bytes to read, or room to write.
enum class PortReady { Readable, Writable };

// How a wait on the port ended. After a hang-up the next read or write
// reports the failure (a read first collects what arrived before it).
enum class PortWait { Ready, TimedOut, Cancelled, HungUp, Failed };

// One serial device: over termios on Linux (a real tty or a
// pseudo-terminal), a COM port opened for overlapped I/O on Windows.
// 8 data bits, one stop bit, no XON/XOFF, no CTS/DSR output flow control.
// Any speed is accepted, including non-standard rates such as 812,000
// (set through termios2 / BOTHER, or the device control block's number).
// RTS stays raised while the port is open (the line has no RTS toggle mode).
class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;

  // Opens an existing device for reading and writing, exclusively: a second
  // open of the same device (by any process) fails. A device that another
  // process already has open is refused as busy, naming that process, unless
  // `sharing` allows it: both would read the phone's answers. Descriptors of
  // this process do not count; a pseudo-terminal's master is a device of its
  // own, so the phone's side of a simulator does not count either. Raises
  // DTR and RTS; a device without modem lines is not an error. Asks the
  // driver for its low-latency mode (a USB adapter then passes on what it
  // received at once instead of holding it for its latency timer); a driver
  // without that mode, such as a pseudo-terminal's, is fine too. On failure
  // returns false and sets *error to the system's text, followed on the next
  // lines by what the operator can do (PortOpenErrorText: join the device's
  // group, close the program holding it ...) when there is something to say.
  bool Open(const std::string& devicePath, std::string* error,
            PortSharing sharing = PortSharing::Exclusive);

  // Applies speed, 8 data bits, the parity, one stop bit, raw mode, parity
  // checking on input when parity is even, no software or hardware flow
  // control. Returns false on failure.
  bool Configure(uint32_t bitsPerSecond, Parity parity);
  // Changes only the line speed. Returns false on failure.
  bool SetSpeed(uint32_t bitsPerSecond);
  // The line speed the device reports, 0 if unknown or closed.
  uint32_t Speed() const;

  // Read and Write put the bytes they moved into the wire trace when it runs
  // (platform/wire_trace.h). When the device goes away under them (a pulled
  // cable, an adapter reset, a phone switched off: the read or write fails
  // with EIO or ENODEV, or the port reports a hang-up) they fail at once and
  // Gone() says so.

  // One read: waits at most timeoutMs (wall clock) for the first bytes, then
  // returns what is available up to n. Returns the count (possibly 0), or -1
  // when the device fails, is closed, or `cancel` is requested.
  long Read(uint8_t* buffer, size_t n, double timeoutMs, const CancelToken* cancel);
  // One write: writes as much of data as the device takes within timeoutMs.
  // Returns the count (possibly 0), or -1 on failure or cancellation.
  long Write(const uint8_t* data, size_t n, double timeoutMs, const CancelToken* cancel);

  // The device went away under the open port (see Read and Write); false
  // again after the next Open.
  bool Gone() const { return gone_; }
  // The driver took the low-latency mode at Open.
  bool LowLatency() const { return lowLatency_; }
  // The device path as opened; "" while closed.
  const std::string& Device() const { return device_; }

  // Waits at most timeoutMs (wall clock) until the port is `what`, hangs up,
  // or `cancel` is requested; moves no byte. A closed port fails at once.
  PortWait WaitUntil(PortReady what, double timeoutMs, const CancelToken* cancel) const;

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
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  void EnterLowLatency();

  NativeHandle handle_ = kNoHandle;
  std::string device_;  // as opened; names the port in the wire trace
  bool gone_ = false;
  bool lowLatency_ = false;
  // The driver's serial flags before Open switched the low-latency mode on,
  // put back at Close; -1 when Open changed nothing. Linux only.
  int serialFlagsBefore_ = -1;
};

}  // namespace qnv::platform
