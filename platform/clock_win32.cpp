#include <windows.h>
// After windows.h: it needs its types.
#include <timeapi.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace qnv::platform {

namespace {

// Windows wakes waiting threads on its timer tick, 15.6 ms unless a program
// asks for a finer one. The phone's turnarounds and the port's 1 ms looks at
// its input queue need whole milliseconds, for as long as the program runs.
struct FineTimer {
  FineTimer() { timeBeginPeriod(1); }
  ~FineTimer() { timeEndPeriod(1); }
};
const FineTimer fineTimer;

}  // namespace

bool Pause(uint32_t protocolMs, const CancelToken* cancel) {
  if (cancel && cancel->IsRequested()) return false;
  const auto deadline = DeadlineAfterMs(ScaledMs(protocolMs));
  const NativeHandle wake = cancel ? cancel->WakeHandle() : kNoHandle;
  for (;;) {
    const DWORD ms = WholeMsUntil(deadline);
    if (ms == 0) return true;
    if (!cancel) {
      ::Sleep(ms);
      continue;
    }
    if (wake == kNoHandle) {
      // No event to wait on: short sleeps that look at the flag.
      ::Sleep(ms < 10 ? ms : 10);
    } else {
      ::WaitForSingleObject(wake, ms);
    }
    if (cancel->IsRequested()) return false;
  }
}

LocalDateTime LocalNow() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  LocalDateTime d;
  d.year = t.wYear;
  d.month = t.wMonth;
  d.day = t.wDay;
  d.hour = t.wHour;
  d.minute = t.wMinute;
  d.second = t.wSecond;
  return d;
}

}  // namespace qnv::platform
