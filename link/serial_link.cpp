#include "link/serial_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/port_discovery.h"
#include "platform/port_names.h"
#include "platform/port_open_error.h"

namespace qnv {

namespace {

double CallLimitMs(size_t length) {
  return platform::ScaledMs(static_cast<double>(length) * PORT_CALL_MS_PER_BYTE +
                            PORT_CALL_MARGIN_MS);
}

double NowMs() {
  return platform::MonotonicSeconds() * 1000.0;
}

// Bits of one byte on the line: start, eight data bits, parity, stop.
void SetLine(SerialLink& link, uint32_t bitsPerSecond, double bitsPerByte) {
  link.lineBitsPerByte = bitsPerByte;
  link.lineBytesPerMs = static_cast<double>(bitsPerSecond) / bitsPerByte / 1000.0;
}

// `n` more bytes were handed to the port: they leave after those before them.
void NoteWritten(SerialLink& link, size_t n) {
  if (n == 0 || link.lineBytesPerMs <= 0) return;
  link.inFlightUntilMs =
      std::max(link.inFlightUntilMs, NowMs()) + static_cast<double>(n) / link.lineBytesPerMs;
}

bool InFlight(const SerialLink& link) {
  return link.inFlightUntilMs > 0 && NowMs() < link.inFlightUntilMs;
}

bool Cancelled(const SerialLink& link) {
  return link.cancel && link.cancel->IsRequested();
}

// Before the port closes or changes its speed, the bytes written so far
// leave: at most as long as they still need at the line's speed, plus the
// margin of an adapter. At a short time scale the margin is the silence
// floor: a pseudo-terminal's bytes wait for a kernel worker, which a busy
// machine can hold back for seconds, and a frame purged then never reaches
// the simulated phone. A cancelled job waits for nothing. False when some
// are still queued.
bool LetWrittenBytesLeave(SerialLink& link) {
  const double lineMs = InFlight(link) ? link.inFlightUntilMs - NowMs() : 0.0;
  const double marginMs =
      platform::TimeScale() < 1.0 ? IDLE_SILENCE_FLOOR_MS : PORT_DRAIN_MARGIN_MS;
  return link.port.DrainOutput(lineMs + marginMs, link.cancel);
}

// The purge before a close or a speed change drops what is stale: the
// phone's unread answers, and only what could not leave of ours.
void PurgeStale(SerialLink& link, bool drained) {
  link.port.PurgeInput();
  if (!drained) link.port.PurgeOutput();
}

thread_local std::string t_lastOpenHint;

void ReportOpenFailure(SerialLink& link, const std::string& text) {
  if (link.onOpenFailure && link.onOpenFailure(text)) return;
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The device's failure: the system's text, then (once per link and failure)
// the lines that say what to do.
void ReportDeviceOpenFailure(SerialLink& link, const std::string& text) {
  const size_t lineEnd = text.find('\n');
  t_lastOpenHint = lineEnd == std::string::npos ? "" : text.substr(lineEnd + 1);
  ReportOpenFailure(link, text == link.reportedOpenFailure ? text.substr(0, lineEnd) : text);
  link.reportedOpenFailure = text;
}

// A failed port call: when the device went away, its owner hears of it once.
ResultCode PortCallFailed(SerialLink& link) {
  if (link.PortGone() && !link.portGoneTold) {
    link.portGoneTold = true;
    if (link.onPortGone) link.onPortGone(link.port.Device());
  }
  return RC_COM_PORT_ERROR;
}

// The wall-clock silence a used-up idle budget must also have lasted. At
// the real timing the budget's rounds take their full length anyway, so the
// floor asks no more than that. A short time scale (a simulated phone, the
// tests) shortens the rounds but never the silence a busy machine may hold
// the other side back: every wait that allows any then gives up only after
// the floor, however short its length at the real timing.
double SilenceFloorMs(uint32_t budget, size_t remaining) {
  if (budget == 0) return 0.0;
  if (platform::TimeScale() < 1.0) return IDLE_SILENCE_FLOOR_MS;
  const double roundMs =
      static_cast<double>(std::min(remaining, PORT_WRITE_CHUNK)) * PORT_CALL_MS_PER_BYTE +
      PORT_CALL_MARGIN_MS + IDLE_PAUSE_MS;
  return std::min(IDLE_SILENCE_FLOOR_MS, budget * roundMs);
}

// The send and receive loops: one port call for everything that remains;
// every call that moves a byte restarts the idle budget. A call that moves
// nothing begins an idle pause, which ends early when the port becomes
// `ready`: the bytes are taken the moment they arrive. A wake that brings
// nothing goes back to the same pause, so the budget counts time, never
// wake-ups: only a pause that runs out is an idle round, and the call after
// the budget is used up gives up (once the silence has lasted its floor).
template <typename OnceCall>
ResultCode MoveAll(SerialLink& link, size_t n, uint8_t timeoutFactor, platform::PortReady ready,
                   OnceCall once) {
  if (n == 0) return RC_OK;
  const uint32_t budget = static_cast<uint32_t>(timeoutFactor) * IDLE_ROUNDS_PER_FACTOR;
  uint32_t counter = budget;
  size_t done = 0;
  double pauseEndMs = -1;  // the pause under way, -1 when none
  double quietSinceMs = NowMs();
  while (done < n) {
    if (Cancelled(link)) return RC_COM_PORT_ERROR;
    size_t moved = 0;
    if (once(done, n - done, &moved) != RC_OK) return RC_COM_PORT_ERROR;
    if (moved > 0) {
      counter = budget;
      done += moved;
      pauseEndMs = -1;
      quietSinceMs = NowMs();
      continue;
    }
    if (pauseEndMs < 0) {
      pauseEndMs = NowMs() + platform::ScaledMs(IDLE_PAUSE_MS);
      link.calls.idlePauses.fetch_add(1, std::memory_order_relaxed);
    }
    switch (link.port.WaitUntil(ready, pauseEndMs - NowMs(), link.cancel)) {
      case platform::PortWait::Ready:
      case platform::PortWait::HungUp:  // the next call takes what is left, then fails
        link.calls.idleWakes.fetch_add(1, std::memory_order_relaxed);
        continue;
      case platform::PortWait::TimedOut:
        break;
      case platform::PortWait::Cancelled:
      case platform::PortWait::Failed:
        return RC_COM_PORT_ERROR;
    }
    pauseEndMs = -1;
    // The phone cannot answer, nor take more, before our bytes have reached it.
    if (InFlight(link)) continue;
    if (counter == 0) {
      const double quietMs = NowMs() - std::max(quietSinceMs, link.inFlightUntilMs);
      if (quietMs >= SilenceFloorMs(budget, n - done)) return RC_NO_RESPONSE;
      continue;
    }
    --counter;
  }
  return RC_OK;
}

}  // namespace

void SerialLink::Reset() {
  port.Close();
  portName.clear();
  baudCode = 0;
  calls = PortCallCounts{};
  lineBytesPerMs = 0;
  lineBitsPerByte = 10;
  inFlightUntilMs = 0;
  reportedOpenFailure.clear();
  portGoneTold = false;
}

ResultCode PortOpen(SerialLink& link, LinkParity parity) {
  t_lastOpenHint.clear();
  if (link.IsOpen()) {
    ReportOpenFailure(link, std::generic_category().message(EBUSY));
    return RC_COM_PORT_ERROR;
  }
  const std::string path = platform::ResolvePortName(link.portName);
  if (path.empty()) {
    ReportOpenFailure(link, std::generic_category().message(ENOENT));
    return RC_COM_PORT_ERROR;
  }
  // A device named by its USB identity is found among those present.
  const std::string device = platform::PresentDevicePath(path);
  std::string error;
  if (device.empty()) {
    ReportDeviceOpenFailure(link, platform::PortOpenErrorText(path, ENOENT));
    return RC_COM_PORT_ERROR;
  }
  if (!link.port.Open(device, &error, link.sharing)) {
    ReportDeviceOpenFailure(link, error);
    return RC_COM_PORT_ERROR;
  }
  link.portGoneTold = false;

  const uint32_t rate = BaudCodeToRate(link.baudCode);
  if (rate == 0 || (parity != LinkParity::None && parity != LinkParity::Even)) {
    link.port.Close();
    return RC_INVALID_VALUE;
  }
  // A port left at some other speed or framing would talk garbage to the
  // phone, so a refused configuration is an open failure.
  if (!link.port.Configure(
          rate, parity == LinkParity::Even ? platform::Parity::Even : platform::Parity::None)) {
    ReportOpenFailure(link, std::generic_category().message(errno));
    link.port.Close();
    return RC_COM_PORT_ERROR;
  }
  // What the phone said before is stale. Nothing of ours waits in a port
  // just opened, but on a pseudo-terminal the last session's bytes may: its
  // peer has not read them yet.
  link.port.PurgeInput();
  SetLine(link, rate, parity == LinkParity::Even ? 11.0 : 10.0);
  link.inFlightUntilMs = 0;
  return RC_OK;
}

std::string LastPortOpenHint() {
  return t_lastOpenHint;
}

void PortClose(SerialLink& link) {
  // Our last bytes (a reconnect frame, say) reach the phone first.
  if (link.IsOpen()) PurgeStale(link, LetWrittenBytesLeave(link));
  // The phone's USB port needs the pause before the handle goes away.
  platform::Pause(PORT_CLOSE_SETTLE_MS, link.cancel);
  link.port.Close();
  link.inFlightUntilMs = 0;
}

ResultCode PortWriteOnce(SerialLink& link, const uint8_t* data, size_t length, size_t* written) {
  if (written) *written = 0;
  length = std::min(length, PORT_WRITE_CHUNK);
  link.calls.writes.fetch_add(1, std::memory_order_relaxed);
  const long n = link.port.Write(data, length, CallLimitMs(length), link.cancel);
  if (n < 0) return PortCallFailed(link);
  NoteWritten(link, static_cast<size_t>(n));
  if (written) *written = static_cast<size_t>(n);
  return RC_OK;
}

ResultCode PortReadOnce(SerialLink& link, uint8_t* buffer, size_t length, size_t* read) {
  if (read) *read = 0;
  link.calls.reads.fetch_add(1, std::memory_order_relaxed);
  const long n = link.port.Read(buffer, length, CallLimitMs(length), link.cancel);
  if (n < 0) return PortCallFailed(link);
  if (read) *read = static_cast<size_t>(n);
  return RC_OK;
}

ResultCode LinkSend(SerialLink& link, const uint8_t* data, size_t n, uint8_t timeoutFactor) {
  return MoveAll(link, n, timeoutFactor, platform::PortReady::Writable,
                 [&](size_t offset, size_t remaining, size_t* moved) {
                   return PortWriteOnce(link, data + offset, remaining, moved);
                 });
}

ResultCode LinkReceive(SerialLink& link, uint8_t* buffer, size_t n, uint8_t timeoutFactor) {
  return MoveAll(link, n, timeoutFactor, platform::PortReady::Readable,
                 [&](size_t offset, size_t remaining, size_t* moved) {
                   return PortReadOnce(link, buffer + offset, remaining, moved);
                 });
}

SpeedChange LinkSetSpeed(SerialLink& link, BaudCode code) {
  const BaudCode previous = RateToBaudCode(link.port.Speed());
  const uint32_t rate = BaudCodeToRate(code);
  if (rate == 0) return {RC_INVALID_VALUE, 0};
  if (!link.IsOpen()) return {RC_COM_PORT_ERROR, 0};
  // The frame that announced the new speed leaves at the old one.
  const bool drained = LetWrittenBytesLeave(link);
  if (!link.port.SetSpeed(rate)) return {RC_COM_PORT_ERROR, 0};
  PurgeStale(link, drained);
  // Nothing of ours is on its way now; the framing stays.
  SetLine(link, rate, link.lineBitsPerByte);
  link.inFlightUntilMs = 0;
  return {RC_OK, previous};
}

std::unique_ptr<SerialLink> LinkCreate(const std::string& portName, BaudCode code,
                                       platform::CancelToken& cancel, platform::PortSharing sharing,
                                       std::function<bool(const std::string& text)> onOpenFailure) {
  auto link = std::make_unique<SerialLink>(cancel);
  link->portName = portName;
  link->sharing = sharing;
  link->onOpenFailure = std::move(onOpenFailure);
  link->baudCode = code;
  if (PortOpen(*link, LinkParity::None) != RC_OK) return nullptr;
  // Gives the phone's USB port time to settle after the open.
  platform::Pause(LINK_CREATE_SETTLE_MS, link->cancel);
  return link;
}

void LinkRelease(std::unique_ptr<SerialLink> link) {
  if (!link) return;
  platform::Pause(LINK_RELEASE_PAUSE_MS, link->cancel);
  PortClose(*link);
}

}  // namespace qnv
