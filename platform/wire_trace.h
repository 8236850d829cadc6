#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/output_sink.h"

namespace qnv::platform {

// The wire trace: every byte each serial port of this process moved, one
// line per port call (long calls over several lines), into one file a user
// can send in. Off by default; when off a port call pays one relaxed load.
//
// Line format, fields separated by one space:
//   SECONDS DEVICE DIR HEX...[  [NAME]]
// SECONDS: monotonic time since the trace started, six decimals
// (microseconds). DEVICE: the path the port was opened with. DIR: ">" host
// to phone, "<" phone to host. HEX: the bytes as upper-case pairs, at most
// kWireTraceBytesPerLine per line; the lines of one call carry the same
// time and the first one ends with "[N bytes]" when the call needed more.
// NAME: what the bytes are when the frame namer knows them.
// Other lines: "SECONDS debug TEXT" for developer trace lines, and "# ..."
// comments (the first line says when and by which process the trace began).
enum class WireDirection : char { ToPhone = '>', FromPhone = '<' };

constexpr size_t kWireTraceBytesPerLine = 32;

// Names the bytes of one port call: a command frame, a status byte; null
// when they are nothing known. `requested` is what the call asked to move:
// a status byte is one byte the caller asked for alone.
using WireFrameNamer = const char* (*)(WireDirection direction, const uint8_t* bytes, size_t count,
                                       size_t requested);

namespace wire_trace_detail {
extern std::atomic<bool> g_on;
void Write(std::string_view device, WireDirection direction, const uint8_t* bytes, size_t count,
           size_t requested);
}  // namespace wire_trace_detail

inline bool WireTraceOn() {
  return wire_trace_detail::g_on.load(std::memory_order_relaxed);
}

// Opens `path` for appending (see OutputSink::Open for what it accepts) and
// starts tracing. A trace already running is ended first. False with *error
// ("PATH: reason") set when the file cannot be opened.
bool StartWireTrace(const std::string& path, std::string* error);
// Starts tracing into an opened sink. A write that fails ends the trace;
// the sink's lost handler is told.
void StartWireTrace(std::unique_ptr<OutputSink> sink);
// Ends the trace and closes its file; nothing when none runs.
void StopWireTrace();

// Decoding of frame names lives above the port; the link installs its namer.
// Null: no names.
void SetWireFrameNamer(WireFrameNamer namer);

// The bytes one port call moved (count > 0). Costs one branch when off.
inline void TraceWire(std::string_view device, WireDirection direction, const uint8_t* bytes,
                      size_t count, size_t requested) {
  if (WireTraceOn() && count > 0)
    wire_trace_detail::Write(device, direction, bytes, count, requested);
}

// A "debug" line (developer trace) when a trace runs.
void TraceWireNote(std::string_view text);

// The text of one port call's lines, each ending in '\n': what TraceWire
// writes, for a call at `seconds`.
std::string FormatWireLines(double seconds, std::string_view device, WireDirection direction,
                            const uint8_t* bytes, size_t count, const char* name);

}  // namespace qnv::platform
