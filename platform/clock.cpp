/*
 * Keeps the process-wide time scale and supplies the monotonic readings, deadlines and date text
 * that the platform's pauses and waits build on. DeadlineAfterMs turns a scaled span into a fixed
 * end, and WholeMsUntil turns that end back into whole milliseconds for each wait.
 */
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace qnv::platform {

namespace {
std::atomic<double> g_timeScale{1.0};
}

void SetTimeScale(double scale) {
  // Zero and negative scales are stored as 0, which makes every scaled pause 0 ms.
  g_timeScale.store(scale > 0.0 ? scale : 0.0);
}
double TimeScale() {
  return g_timeScale.load();
}

double ScaledMs(double protocolMs) {
  double ms = protocolMs * TimeScale();
  return ms < 0.0 ? 0.0 : ms;
}

uint64_t MonotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string DateText(const LocalDateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year % 10000, date.month % 100,
                date.day % 100);
  return text;
}

std::chrono::steady_clock::time_point DeadlineAfterMs(double ms) {
  using Clock = std::chrono::steady_clock;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::milli>(ms > 0.0 ? ms : 0.0));
}

uint32_t WholeMsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
  // Rounding up keeps a wait from ending early: 1500 µs left gives 2 ms, and 1 µs gives 1, not 0.
  return static_cast<uint32_t>(std::min<long long>((us + 999) / 1000, 24LL * 3600 * 1000));
}

}  // namespace qnv::platform
