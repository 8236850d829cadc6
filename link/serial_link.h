#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/baud_code.h"
#include "link/result_code.h"
#include "platform/cancel.h"
#include "platform/serial_port.h"

namespace qnv {

// How many port calls a link has made, and how its idle pauses went. Tests,
// benchmarks and diagnostics read them from other threads while the link
// works.
struct PortCallCounts {
  std::atomic<uint64_t> reads{0};
  std::atomic<uint64_t> writes{0};
  // Idle pauses begun after a call that moved nothing, and the times the
  // port ended one early because it became ready.
  std::atomic<uint64_t> idlePauses{0};
  std::atomic<uint64_t> idleWakes{0};

  PortCallCounts() = default;
  PortCallCounts(const PortCallCounts& other) noexcept { *this = other; }
  PortCallCounts& operator=(const PortCallCounts& other) noexcept {
    reads.store(other.reads.load());
    writes.store(other.writes.load());
    idlePauses.store(other.idlePauses.load());
    idleWakes.store(other.idleWakes.load());
    return *this;
  }
};

// One open (or openable) serial port to the phone.
// A link is made with the stop request its calls obey: its session's, or
// the test's own.
struct SerialLink {
  explicit SerialLink(platform::CancelToken& cancelToken) : cancel(&cancelToken) {}

  std::string portName;   // "COM3" or a device path; at most 15 characters for COMn names
  BaudCode baudCode = 0;  // speed of the next PortOpen
  platform::SerialPort port;
  // The stop request this link's calls obey.
  platform::CancelToken* cancel;
  // Whether the port may be one that another program has open: the owner's
  // choice (the command line's --share-port), kept by Reset.
  platform::PortSharing sharing = platform::PortSharing::Exclusive;
  PortCallCounts calls;
  // The line under the port: bytes per millisecond at its speed and framing
  // (0 while closed), and the monotonic time by which the bytes written so
  // far have left at that speed. No time-out runs out before then: the time
  // scale shortens the protocol's pauses, never the line.
  double lineBytesPerMs = 0;
  double lineBitsPerByte = 10;
  double inFlightUntilMs = 0;
  // The last failed open's text as reported: a poll that fails the same way
  // again reports only the system's text.
  std::string reportedOpenFailure;
  // Where a failed open's text goes (the system's text, then the lines that
  // say what to do, no final line break): the owner's handler, when it shows
  // it and returns true; else standard error. The owner's, like onPortGone:
  // a console that shares standard error writes the text itself.
  std::function<bool(const std::string& text)> onOpenFailure;
  // Told once per open, with the device's path, when a port call finds the
  // device gone (a pulled cable, an adapter reset, a phone switched off);
  // the call itself fails at once with RC_COM_PORT_ERROR. Belongs to the
  // owner, like the cancel token.
  std::function<void(const std::string& device)> onPortGone;
  bool portGoneTold = false;

  bool IsOpen() const { return port.IsOpen(); }
  // The device went away under the open port: its calls fail at once.
  bool PortGone() const { return port.Gone(); }
  // Back to the zeroed, closed state (closes without the settle pause). The
  // cancel token, the sharing choice, onOpenFailure and onPortGone stay:
  // they belong to the owner, not to the port.
  void Reset();
};

// Parity of a port open: the boot code's handshake over the cable uses even
// parity, everything else none. The values are the port API's parity numbers.
enum class LinkParity : int { None = 0, Even = 2 };

// Opens the port named by link.portName (resolved through the port map; a
// usb:VVVV:PPPP entry opens the first device present with those ids) at
// link.baudCode with the given parity. 0, 112 or 113. A failed open reports
// the system's error text (link.onOpenFailure, else standard error). A link
// that is already open is left as it is and gives 113.
[[nodiscard]] ResultCode PortOpen(SerialLink& link, LinkParity parity);
// What the operator can do about the last PortOpen on this thread that
// failed to open the device (the lines after the system's text in the
// report); "" when there is nothing to add or the last open succeeded.
std::string LastPortOpenHint();
// Lets the bytes written so far leave (bounded by their time at the line's
// speed), purges what is stale (unread input; output only when it could not
// leave), pauses 1000 ms, closes; a closed link only pauses. Closing cannot
// fail, so there is no result.
void PortClose(SerialLink& link);
// At most 32,768 bytes in one call; time limit (length + 2) ms.
[[nodiscard]] ResultCode PortWriteOnce(SerialLink& link, const uint8_t* data, size_t length,
                                       size_t* written);
// Up to length bytes in one call; time limit (length + 2) ms.
[[nodiscard]] ResultCode PortReadOnce(SerialLink& link, uint8_t* buffer, size_t length,
                                      size_t* read);

// Moves all n bytes, failing with 115 on the call after t x 200 idle rounds
// in a row: an idle round is a call that moved nothing and the 5 ms pause
// after it. The pause watches the port and ends the moment bytes arrive (a
// receive) or room opens (a send); a wake that brings nothing resumes the
// same pause, so a silent phone gets the same time as ever. Idle rounds do
// not count while bytes written earlier are still on their way at the
// line's speed. 0, 113 or 115.
[[nodiscard]] ResultCode LinkSend(SerialLink& link, const uint8_t* data, size_t n,
                                  uint8_t timeoutFactor);
[[nodiscard]] ResultCode LinkReceive(SerialLink& link, uint8_t* buffer, size_t n,
                                     uint8_t timeoutFactor);

// What a speed change did: its result, and the speed it changed from.
struct SpeedChange {
  ResultCode result = RC_OK;  // RC_OK, RC_INVALID_VALUE or RC_COM_PORT_ERROR
  BaudCode previous = 0;      // the speed before; 0 when it has no code or nothing changed
};

// Changes the port's speed once the bytes written so far have left at the
// old one, then purges what is stale (as PortClose); RC_OK with the
// previous BaudCode, or 112 (nothing changed) for an unknown code, or 113
// when the link is closed or the port refuses the speed. link.baudCode is
// not changed.
[[nodiscard]] SpeedChange LinkSetSpeed(SerialLink& link, BaudCode code);

// A new link opened with parity none, after a 1000 ms settle pause; null on
// failure. The link obeys `cancel`, its session's stop request, and reports
// a failed open through `onOpenFailure` (SerialLink::onOpenFailure).
std::unique_ptr<SerialLink> LinkCreate(
    const std::string& portName, BaudCode code, platform::CancelToken& cancel,
    platform::PortSharing sharing = platform::PortSharing::Exclusive,
    std::function<bool(const std::string& text)> onOpenFailure = {});
// Pauses 250 ms, closes and frees the link. Null is allowed.
void LinkRelease(std::unique_ptr<SerialLink> link);

}  // namespace qnv
