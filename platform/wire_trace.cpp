/*
 * Writes the wire trace into one process-wide file record that holds the sink, its mutex and the
 * trace's start time. StartWireTrace installs a sink and writes a header line. The out-of-line
 * Write behind TraceWire, and TraceWireNote, format their lines and hand each one to the sink
 * under the mutex. StopWireTrace drops the sink. The g_on flag is only a fast hint read without
 * the lock: a line is written only if the sink is present under the mutex. A failed write turns
 * the flag off.
 */
#include "platform/wire_trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/wire_trace_backend.h"

namespace qnv::platform {

namespace wire_trace_detail {
// WireTraceOn reads this relaxed on every port call. It orders nothing, so each writer still
// checks the sink under the lock.
std::atomic<bool> g_on{false};
}  // namespace wire_trace_detail

namespace {

using Clock = std::chrono::steady_clock;

struct TraceFile {
  std::mutex mutex;
  std::unique_ptr<OutputSink> sink;
  Clock::time_point start;
};

// A function-local static, so it is built on first use by whichever thread gets there first.
TraceFile& File() {
  static TraceFile file;
  return file;
}

// Write loads this once per traced call, outside the trace lock, so a namer set in the middle of a
// call only affects later calls.
std::atomic<WireFrameNamer> g_namer{nullptr};

void AppendSeconds(std::string& out, double seconds) {
  char stamp[32];
  // Six decimals keep microseconds: 1.5 seconds becomes "1.500000".
  const int n = std::snprintf(stamp, sizeof stamp, "%.6f", seconds);
  out.append(stamp, static_cast<size_t>(n));
}

// One write call per port call or note, so each reaches the file whole even
// if the process dies right after. A failed write ends the trace (the sink's
// owner is told once); the trace must never stop the phone's work.
void WriteLocked(TraceFile& file, const std::string& text) {
  if (!file.sink->Write(text)) wire_trace_detail::g_on.store(false, std::memory_order_relaxed);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

std::string FormatWireLines(double seconds, std::string_view device, WireDirection direction,
                            const uint8_t* bytes, size_t count, const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string prefix;
  AppendSeconds(prefix, seconds);
  prefix.push_back(' ');
  prefix.append(device.empty() ? std::string_view("?") : device);
  prefix.push_back(' ');
  prefix.push_back(static_cast<char>(direction));

  std::string out;
  // Leaves room for each line's prefix, 24 chars of margin for the name or size note, and three
  // chars per byte. For 40 bytes that is 2 lines × (prefix + 24) + 120.
  out.reserve((count / kWireTraceBytesPerLine + 1) * (prefix.size() + 24) + count * 3);
  for (size_t line = 0; line < count; line += kWireTraceBytesPerLine) {
    out += prefix;
    const size_t end = std::min(count, line + kWireTraceBytesPerLine);
    size_t at = out.size();
    // Each byte takes three chars, a space and two hex digits, so 0x5A becomes " 5A". The line is
    // grown once and then filled by index.
    out.resize(at + 3 * (end - line));
    for (size_t i = line; i < end; ++i, at += 3) {
      out[at] = ' ';
      out[at + 1] = kHex[bytes[i] >> 4];
      out[at + 2] = kHex[bytes[i] & 15];
    }
    // Only the first line gets a note: the namer's name when there is one, otherwise "[N bytes]",
    // and that only when the call spans lines. For 40 bytes the first line has 32 pairs plus "[40
    // bytes]", and a second line of 8 pairs has the same prefix.
    if (line == 0) {
      if (name != nullptr) {
        out += "  [";
        out += name;
        out += ']';
      } else if (count > kWireTraceBytesPerLine) {
        out += "  [" + std::to_string(count) + " bytes]";
      }
    }
    out.push_back('\n');
  }
  return out;
}

bool StartWireTrace(const std::string& path, std::string* error) {
  // Any running trace ends before the new file is opened, so when the open fails no trace is
  // running.
  StopWireTrace();
  auto sink = std::make_unique<OutputSink>();
  std::string why;
  if (sink->Open(path, OutputMode::Append, &why) != OutputOpenResult::Opened) {
    if (error) *error = why;
    return false;
  }
  StartWireTrace(std::move(sink));
  return true;
}

void StartWireTrace(std::unique_ptr<OutputSink> sink) {
  StopWireTrace();
  TraceFile& file = File();
  std::lock_guard<std::mutex> lock(file.mutex);
  file.sink = std::move(sink);
  file.start = Clock::now();
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  struct tm utc;
  if (wire_trace_backend::UtcTime(now, &utc))
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  // The flag is set before the header is written, so a failing header write can switch it back off
  // through WriteLocked.
  wire_trace_detail::g_on.store(true, std::memory_order_relaxed);
  WriteLocked(file, std::string("# wire trace started ") + when + ", process " +
                        std::to_string(wire_trace_backend::ProcessId()) +
                        "; seconds since then, device, > host to phone, < phone to host\n");
}

void StopWireTrace() {
  // Cleared before the lock is taken, so new port calls stop at the inline check. A Write already
  // past that check waits for the lock and then finds no sink.
  wire_trace_detail::g_on.store(false, std::memory_order_relaxed);
  TraceFile& file = File();
  std::lock_guard<std::mutex> lock(file.mutex);
  file.sink.reset();
}

void SetWireFrameNamer(WireFrameNamer namer) {
  g_namer.store(namer);
}

void wire_trace_detail::Write(std::string_view device, WireDirection direction,
                              const uint8_t* bytes, size_t count, size_t requested) {
  // The namer runs before the lock is taken, so naming does not hold up the writers of other
  // ports.
  const WireFrameNamer namer = g_namer.load();
  const char* name = namer ? namer(direction, bytes, count, requested) : nullptr;
  TraceFile& file = File();
  // The time is taken under the lock, so the file's lines stay in time order.
  std::lock_guard<std::mutex> lock(file.mutex);
  // Covers a Write that passed the flag check while StopWireTrace was dropping the sink.
  if (!file.sink) return;
  WriteLocked(file,
              FormatWireLines(SecondsSince(file.start), device, direction, bytes, count, name));
}

void TraceWireNote(std::string_view text) {
  if (!WireTraceOn()) return;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  TraceFile& file = File();
  std::lock_guard<std::mutex> lock(file.mutex);
  if (!file.sink) return;
  std::string line;
  AppendSeconds(line, SecondsSince(file.start));
  line += " debug ";
  // Trailing newlines are dropped above, and any CR or LF left inside becomes a space, so a note
  // stays one line: "a\r\nb\n" becomes "a  b".
  for (const char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  WriteLocked(file, line);
}

}  // namespace qnv::platform
