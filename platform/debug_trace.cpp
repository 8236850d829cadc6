/*
 * Writes developer trace lines to standard error only while a process-wide atomic flag is on; each
 * line goes to the wire trace first, whatever the flag.
 */
#include "platform/debug_trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/wire_trace.h"

namespace qnv::platform {

namespace {
std::atomic<bool> g_enabled{false};
std::mutex g_mutex;
}  // namespace

void SetDebugTraceEnabled(bool enabled) {
  g_enabled.store(enabled);
}
bool DebugTraceEnabled() {
  return g_enabled.load();
}

void DebugTrace(std::string_view line) {
  TraceWireNote(line);
  if (!g_enabled.load()) return;
  // The mutex keeps lines written from several threads from interleaving.
  std::lock_guard<std::mutex> lock(g_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Adds a line break only when the line lacks one, so an empty line prints as a lone break.
  if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace qnv::platform
