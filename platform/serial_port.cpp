/*
 * Move operations and line-setting calls of SerialPort. Each setting call refuses a closed port,
 * then passes the open handle to the line helpers, which report success as 0.
 */
#include "platform/serial_port.h"

#include <utility>

#include "platform/line_settings.h"

namespace qnv::platform {

SerialPort::~SerialPort() {
  Close();
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      device_(std::move(other.device_)),
      gone_(std::exchange(other.gone_, false)),
      lowLatency_(std::exchange(other.lowLatency_, false)),
      serialFlagsBefore_(std::exchange(other.serialFlagsBefore_, -1)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    // The port's own device is closed first, so its handle is not left open when the source's
    // handle replaces it.
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    device_ = std::move(other.device_);
    gone_ = std::exchange(other.gone_, false);
    lowLatency_ = std::exchange(other.lowLatency_, false);
    serialFlagsBefore_ = std::exchange(other.serialFlagsBefore_, -1);
  }
  return *this;
}

bool SerialPort::Configure(uint32_t bitsPerSecond, Parity parity) {
  if (!IsOpen()) return false;
  // Only even parity is passed on as true; Parity::None passes false.
  return line::ApplyRawLine(handle_, bitsPerSecond, parity == Parity::Even) == 0;
}

bool SerialPort::SetSpeed(uint32_t bitsPerSecond) {
  if (!IsOpen()) return false;
  return line::ApplySpeed(handle_, bitsPerSecond) == 0;
}

uint32_t SerialPort::Speed() const {
  return IsOpen() ? line::CurrentSpeed(handle_) : 0;
}

}  // namespace qnv::platform
