/*
 * Checks how many NOR or NAND blocks an area touches, and where a NOR address's block starts. The
 * expected values follow one layout: 0x20000-byte NOR blocks below 0x1FE0000, 0x8000-byte
 * parameter blocks from there up, and 0x10000-byte NAND units.
 */
#include "items/unit_counts.h"

#include <gtest/gtest.h>

namespace qnv {
namespace {

struct CountCase {
  const char* what;
  bool nand;
  uint32_t start;
  uint32_t length;
  int32_t units;
};

TEST(UnitCounts, BlocksPerArea) {
  // A count takes every block the area touches, so 1,000,000 bytes from 0x20000 gives 8. A single
  // byte past 0x20000 from 0x1FC0000 adds one parameter block, giving 2. Empty areas give 0. The
  // whole NAND span of 0x2A69000 bytes rounds up to 679 units.
  const CountCase cases[] = {
      {"image set of 1,000,000 bytes", false, 0x20000, 1000000, 8},
      {"calibration set just under one block", false, 0x1F40000, 0x1FFFF, 1},
      {"calibration set of one block", false, 0x1F40000, 0x20000, 1},
      {"empty NOR file", false, 0x20000, 0, 0},
      {"one byte into the parameter blocks", false, 0x1FC0000, 0x20001, 2},
      {"whole top: one main block and four parameter blocks", false, 0x1FC0000, 0x40000, 5},
      {"parameter blocks only", false, 0x1FE0000, 0x20000, 4},
      {"NAND one byte past a unit", true, 0x50000, 0x10001, 2},
      {"NAND exact unit", true, 0x50000, 0x10000, 1},
      {"NAND empty", true, 0xB10000, 0, 0},
      {"entire flash", true, 0x970000, 0x2A69000, 679},
  };
  for (const CountCase& c : cases) {
    const int32_t units =
        c.nand ? CountNandBlocks(c.start, c.length) : CountNorBlocks(c.start, c.length);
    EXPECT_EQ(units, c.units) << c.what;
  }
}

TEST(UnitCounts, NorCountNeverLoopsAtTheTopOfTheAddressSpace) {
  // A start of 0xFFFF0000 plus 0x10000 wraps the 32-bit end to 0, which counts nothing instead of
  // looping. One byte less keeps the end below the wrap and counts 2.
  EXPECT_EQ(CountNorBlocks(0xFFFF0000u, 0x10000), 0);  // end wraps to 0: nothing to count
  EXPECT_EQ(CountNorBlocks(0xFFFF0000u, 0xFFFF), 2);
}

TEST(UnitCounts, NorBlockStartRoundsDownToTheHoldingBlock) {
  // Main-block addresses round to 0x20000 steps; addresses from 0x1FE0000 up round to 0x8000
  // steps.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x0, 0x0},
      {0x1234567, 0x1220000},
      {0x1FDFFFF, 0x1FC0000},
      {0x1FE0000, 0x1FE0000},
      {0x1FE9000, 0x1FE8000},
      {0x1FFFFFF, 0x1FF8000},
  };
  for (const auto& [address, start] : cases) {
    EXPECT_EQ(NorBlockStart(address), start) << std::hex << address;
  }
}

}  // namespace
}  // namespace qnv
