// The paced line lets bytes through at the line's speed, never faster.
#include "sim/line_pacer.h"

#include <gtest/gtest.h>

#include <string>

namespace qnv::sim {
namespace {

struct PacedLine {
  const char* name;
  uint32_t speed;
  bool evenParity;
  double stepMs;  // how often the simulator's loop comes round
};

class PacedLineSpeed : public ::testing::TestWithParam<PacedLine> {};

// About a second of line time in steps, every allowed byte taken at once:
// what crossed is what the line carries in that time, never more.
TEST_P(PacedLineSpeed, OneSecondCarriesTheLinesBytes) {
  const PacedLine& c = GetParam();
  LinePacer pacer;
  size_t crossed = 0;
  const int steps = static_cast<int>(1000.0 / c.stepMs);
  for (int i = 0; i < steps; ++i) {
    pacer.Advance(c.stepMs, c.speed, c.evenParity);
    crossed += pacer.Allowed();
    pacer.Take(pacer.Allowed());
  }
  const double onTheLine = steps * c.stepMs * c.speed / (c.evenParity ? 11.0 : 10.0) / 1000.0;
  EXPECT_LE(static_cast<double>(crossed), onTheLine);
  EXPECT_GE(static_cast<double>(crossed), onTheLine - 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PacedLineSpeed,
                         ::testing::Values(PacedLine{"Boot115KEvenParity", 115200, true, 2.0},
                                           PacedLine{"Driver115K", 115200, false, 0.3},
                                           PacedLine{"Driver921K", 921600, false, 2.0},
                                           PacedLine{"Driver921KSlowLoop", 921600, false, 15.0}),
                         [](const ::testing::TestParamInfo<PacedLine>& p) {
                           return std::string(p.param.name);
                         });

TEST(PacedLine, AQuietLineCollectsOnlyOneBurst) {
  LinePacer pacer;
  pacer.Advance(60000.0, 115200, false);  // a minute without traffic
  EXPECT_EQ(pacer.Allowed(), 256u);
  pacer.Take(256);
  pacer.Advance(60000.0, 921600, false);
  EXPECT_EQ(pacer.Allowed(), static_cast<size_t>(LinePacer::BurstBytes(92.16)));
}

// A loop that comes round late (a busy machine) finds the bytes that were
// waiting all along crossed at the line's speed; a quiet line still
// collects one burst only.
TEST(PacedLine, ABusyLineKeepsItsTimeWhenTheLoopComesLate) {
  const struct {
    const char* name;
    size_t waiting;
    size_t allowed;
  } cases[] = {
      {"quiet", 0, 256},
      {"fewer waiting than a burst", 100, 256},
      {"fewer waiting than the time carries", 3000, 3000},
      {"more waiting than the time carries", 100000, 5760},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinePacer pacer;
    pacer.Advance(500.0, 115200, false, c.waiting);  // half a second late
    EXPECT_EQ(pacer.Allowed(), c.allowed);
  }
}

TEST(PacedLine, TellsHowLongUntilTheNextByte) {
  LinePacer pacer;
  pacer.Advance(0.0, 115200, false);  // 11.52 bytes a millisecond
  EXPECT_EQ(pacer.Allowed(), 0u);
  EXPECT_NEAR(pacer.MsUntilNextByte(), 1.0 / 11.52, 1e-9);
  pacer.Advance(1.0, 115200, false);
  EXPECT_EQ(pacer.Allowed(), 11u);
  EXPECT_EQ(pacer.MsUntilNextByte(), 0.0);
  // 100 bytes: the 11 and a fraction there are, and the rest at the speed.
  EXPECT_NEAR(pacer.MsUntilBytes(100), (100 - 11.52) / 11.52, 1e-9);
  EXPECT_EQ(pacer.MsUntilBytes(11), 0.0);
}

// A receive queue fed after a quiet spell: its bytes cross at the line's
// speed from the moment they came, with no burst for the time before.
TEST(PacedLine, AQuietLineCarriesNothingForward) {
  LinePacer pacer;
  pacer.Advance(60000.0, 921600, false);
  pacer.Quiet();
  EXPECT_EQ(pacer.Allowed(), 0u);
  EXPECT_NEAR(pacer.MsUntilBytes(8196), 8196 / 92.16, 1e-9);
  pacer.Advance(10.0, 921600, false);
  EXPECT_EQ(pacer.Allowed(), 921u);
}

}  // namespace
}  // namespace qnv::sim
