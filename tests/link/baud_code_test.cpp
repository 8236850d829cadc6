/*
 * Checks the mapping between baud codes and line rates in both directions, the three-entry speed
 * list, and which codes are offered. BAUD_812000 maps both ways but is neither listed nor offered.
 */
#include "link/baud_code.h"

#include <gtest/gtest.h>

namespace qnv {
namespace {

TEST(BaudCode, KnownCodesMapToTheirRatesAndBack) {
  const struct {
    BaudCode code;
    uint32_t rate;
  } cases[] = {
      {BAUD_115200, 115200},
      {BAUD_460800, 460800},
      {BAUD_921600, 921600},
      {BAUD_812000, 812000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaudCodeToRate(c.code), c.rate);
    EXPECT_EQ(RateToBaudCode(c.rate), c.code);
  }
}

// Unmapped codes give rate 0 and unmapped rates give code 0, so zero means "no such speed" in both
// directions.
TEST(BaudCode, AnythingElseIsZero) {
  for (int code : {0x00, 0x87, 0x89, 0x8C, 0x92, 0x94, 0xFF}) {
    EXPECT_EQ(BaudCodeToRate(static_cast<BaudCode>(code)), 0u) << code;
  }
  for (uint32_t rate : {0u, 9600u, 57600u, 115201u, 230400u, 1000000u}) {
    EXPECT_EQ(RateToBaudCode(rate), 0) << rate;
  }
}

TEST(BaudCode, SpeedListOffersThreeSpeedsInOrder) {
  EXPECT_EQ(BaudCodeFromSpeedIndex(0), BAUD_115200);
  EXPECT_EQ(BaudCodeFromSpeedIndex(1), BAUD_460800);
  EXPECT_EQ(BaudCodeFromSpeedIndex(2), BAUD_921600);
  // Indices outside 0..2, negative ones included, give 0.
  for (int index : {-1, 3, 4, 100}) EXPECT_EQ(BaudCodeFromSpeedIndex(index), 0) << index;
}

TEST(BaudCode, OnlyTheListedSpeedsAreOffered) {
  for (BaudCode code : {BAUD_115200, BAUD_460800, BAUD_921600}) {
    EXPECT_TRUE(IsOfferedSpeed(code)) << int{code};
  }
  for (int code : {0x00, 0x89, 0x93, 0xFF}) {
    EXPECT_FALSE(IsOfferedSpeed(static_cast<BaudCode>(code))) << code;
  }
}

}  // namespace
}  // namespace qnv
