#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/baud_code.h"
#include "link/result_code.h"
#include "platform/cancel.h"
#include "platform/serial_port.h"

namespace qnv {

// One open (or openable) serial port to the phone.
struct SerialLink {
  std::string portName;  // "COM3" or a device path; at most 15 characters for COMn names
  BaudCode baudCode = 0;  // speed of the next PortOpen
  platform::SerialPort port;
  // The stop request this link's calls obey; the running job's by default.
  platform::CancelToken* cancel = &platform::JobCancel();

  bool IsOpen() const { return port.IsOpen(); }
  // Back to the zeroed, closed state (closes without the settle pause).
  void Reset();
};

// Opens the port named by link.portName (resolved through the port map) at
// link.baudCode with parity 0 (none) or 2 (even). 0, 112 or 113.
ResultCode PortOpen(SerialLink& link, int parity);
// Always 0. Purges, pauses 1000 ms, closes. A closed link only pauses.
ResultCode PortClose(SerialLink& link);
// At most 32,768 bytes in one call; time limit (length + 2) ms.
ResultCode PortWriteOnce(SerialLink& link, const uint8_t* data, size_t length, size_t* written);
// Up to length bytes in one call; time limit (length + 2) ms.
ResultCode PortReadOnce(SerialLink& link, uint8_t* buffer, size_t length, size_t* read);

// Moves all n bytes, failing with 115 on the (t x 200 + 1)-th consecutive
// call that moved nothing (5 ms pause per idle round). 0, 113 or 115.
ResultCode LinkSend(SerialLink& link, const uint8_t* data, size_t n, uint8_t timeoutFactor);
ResultCode LinkReceive(SerialLink& link, uint8_t* buffer, size_t n, uint8_t timeoutFactor);

// Changes the port's speed; returns the previous BaudCode, or 112 (nothing
// changed) for an unknown code. link.baudCode is not changed.
int LinkSetSpeed(SerialLink& link, BaudCode code);

// A new link opened with parity none, after a 1000 ms settle pause; null on
// failure.
std::unique_ptr<SerialLink> LinkCreate(const std::string& portName, BaudCode code);
// Pauses 250 ms, closes and frees the link. Null is allowed.
void LinkRelease(std::unique_ptr<SerialLink> link);

}  // namespace qnv
