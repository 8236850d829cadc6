#include "platform/clock.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qnv::platform {

namespace {
std::atomic<double> g_timeScale{1.0};
}

void SetTimeScale(double scale) {
  g_timeScale.store(scale > 0.0 ? scale : 0.0);
}
double TimeScale() {
  return g_timeScale.load();
}

double ScaledMs(double protocolMs) {
  double ms = protocolMs * TimeScale();
  return ms < 0.0 ? 0.0 : ms;
}

bool Pause(uint32_t protocolMs, const CancelToken* cancel) {
  if (cancel && cancel->IsRequested()) return false;
  const auto total = std::chrono::duration<double, std::milli>(ScaledMs(protocolMs));
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(total);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    if (!cancel) {
      struct timespec ts;
      ts.tv_sec = static_cast<time_t>(left.count() / 1000000);
      ts.tv_nsec = static_cast<long>((left.count() % 1000000) * 1000);
      nanosleep(&ts, nullptr);
      continue;
    }
    struct pollfd pfd {
      cancel->WakeFd(), POLLIN, 0
    };
    // ppoll keeps sub-millisecond pauses precise for small time scales.
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(left.count() / 1000000);
    ts.tv_nsec = static_cast<long>((left.count() % 1000000) * 1000);
    ppoll(&pfd, 1, &ts, nullptr);
    if (cancel->IsRequested()) return false;
  }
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

LocalDateTime LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

std::string DateText(const LocalDateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year % 10000, date.month % 100,
                date.day % 100);
  return text;
}

}  // namespace qnv::platform
