#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/cancel.h"

namespace qnv::platform {

// Every fixed pause of the phone protocol and every per-call port time limit
// is multiplied by this scale. 1.0 is the phone's real timing; tests and
// simulator demos use small scales.
void SetTimeScale(double scale);
double TimeScale();

// Milliseconds of protocol time scaled to wall-clock milliseconds (rounded,
// never negative). Used for per-call port time limits.
double ScaledMs(double protocolMs);

// Sleeps protocolMs × scale. Returns false early when cancel is requested
// (immediately if it already was). A null token pauses uninterruptibly.
bool Pause(uint32_t protocolMs, const CancelToken* cancel);

// Monotonic wall clock in milliseconds (not scaled).
uint64_t MonotonicMs();

// The monotonic instant `ms` wall-clock milliseconds from now (0 for a
// negative span): the end of every wait with a time limit.
std::chrono::steady_clock::time_point DeadlineAfterMs(double ms);

// Whole milliseconds left until `deadline`, rounded up and at most a day:
// what the system's waits take. 0 once it has passed.
uint32_t WholeMsUntil(std::chrono::steady_clock::time_point deadline);

// Seconds since an arbitrary start, monotonic, with fraction.
double MonotonicSeconds();

struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};
LocalDateTime LocalNow();
// "YYYYMMDD" of a local date: the date the phone keeps of its image set and
// the window's date text.
std::string DateText(const LocalDateTime& date);

}  // namespace qnv::platform
