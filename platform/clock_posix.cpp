/*
 * Pauses by sleeping in slices until a monotonic deadline, waking early through the cancel token's
 * eventfd, and reads the local date and time.
 */
#include <poll.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace qnv::platform {

bool Pause(uint32_t protocolMs, const CancelToken* cancel) {
  if (cancel && cancel->IsRequested()) return false;
  const auto deadline = DeadlineAfterMs(ScaledMs(protocolMs));
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(left.count() / 1000000);
    // The remaining microseconds are split for timespec: 1250000 µs becomes 1 s and 250000000 ns.
    ts.tv_nsec = static_cast<long>((left.count() % 1000000) * 1000);
    if (!cancel) {
      // A sleep cut short by a signal just loops and sleeps the rest.
      nanosleep(&ts, nullptr);
      continue;
    }
    struct pollfd pfd {
      cancel->WakeHandle(), POLLIN, 0
    };
    // ppoll keeps sub-millisecond pauses precise for small time scales.
    ppoll(&pfd, 1, &ts, nullptr);
    // The eventfd stays readable until Reset, so after a stop request every later wait returns at
    // once.
    if (cancel->IsRequested()) return false;
  }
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

}  // namespace qnv::platform
