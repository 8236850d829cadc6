/*
 * Checks the Windows clock helpers. Pause returns false when its CancelToken is requested, whether
 * before or during the wait, and true when it runs its course. It waits the time scaled by
 * SetTimeScale, with or without a token. LocalNow gives a plausible date, and DateText renders it
 * as eight characters.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qnv::platform {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ClockWin32, PauseEndsSoonAfterACancelFromAnotherThread) {
  SetTimeScale(1.0);
  CancelToken cancel;
  std::thread requester([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Request();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(Pause(60000, &cancel));
  EXPECT_LT(SecondsSince(start), 2.0);
  requester.join();

  // Already requested: no pause at all.
  EXPECT_FALSE(Pause(60000, &cancel));
  cancel.Reset();
  EXPECT_TRUE(Pause(1, &cancel));
}

TEST(ClockWin32, PausesTheScaledTimeWithOrWithoutAToken) {
  SetTimeScale(0.5);
  const CancelToken cancel;
  const CancelToken* const tokens[] = {nullptr, &cancel};
  for (const CancelToken* token : tokens) {
    const auto start = Clock::now();
    EXPECT_TRUE(Pause(200, token));
    // At scale 0.5 a 200 ms pause lasts about 0.1 s, so the bound sits just under that.
    EXPECT_GE(SecondsSince(start), 0.099);
  }
  SetTimeScale(1.0);
}

TEST(ClockWin32, LocalNowIsADate) {
  const LocalDateTime now = LocalNow();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_EQ(DateText(now).size(), 8u);
}

}  // namespace
}  // namespace qnv::platform
