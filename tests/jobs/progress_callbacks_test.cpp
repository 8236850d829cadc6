#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/download_items.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

using ProgressCallbacks = JobsTest;

TEST_F(ProgressCallbacks, EightUnitsMoveTheBarInEighths) {
  g_unitsTotal = 8;
  DriverState = DRIVER_NOR;
  for (uint32_t i = 0; i < 8; ++i) {
    ProgressCallBackFunc(1, 0, 0x20000 + i * 0x20000, 0x20000, 0);
  }
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
  EXPECT_EQ(view_.ControlText(IDC_UNIT_COUNTER), " 8 / 8 ");
  EXPECT_EQ(ctx_.jobPercent.load(), 100);
  // The area button alternates between its two marks, block by block.
  const auto calls = view_.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "mark1/1:20000"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "mark1/0:40000"), calls.end());
}

TEST_F(ProgressCallbacks, MoreUnitsThanCountedStayAtOneHundred) {
  g_unitsTotal = 2;
  for (int i = 0; i < 3; ++i) ProgressCallBackFunc(1, 0, 0x50000, 0x10000, 0);
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{50, 100, 100}));
  EXPECT_EQ(view_.ControlText(IDC_UNIT_COUNTER), " 3 / 2 ");
}

TEST_F(ProgressCallbacks, NoTotalLeavesThePercentageAlone) {
  ctx_.jobPercent = 42;
  g_unitsTotal = 0;
  ProgressCallBackFunc(1, 0, 0x50000, 0x10000, 0);
  EXPECT_EQ(ctx_.jobPercent.load(), 42);
  EXPECT_EQ(g_unitsDone.load(), 1);
}

TEST_F(ProgressCallbacks, DownloadLineFormats) {
  g_unitsTotal = 10;
  ProgressCallBackFunc(1, 0, 0x20000, 131072, 0);
  ProgressCallBackFunc(1, 0, 0, 4096, 0);
  const auto log = view_.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "    0 x 20000\t Download   131072 bytes\t. . . .  ");
  EXPECT_EQ(log[0].colour, RecordingView::kPlain);
  EXPECT_EQ(log[1].text, "    0 x 0\t\t Download   4096 bytes\t. . . .  ");
}

TEST_F(ProgressCallbacks, StatusCodesAppendOnlyTheirText) {
  struct StatusCase {
    uint32_t code;
    int32_t value;
    std::vector<RecordingView::LogEntry> log;
  };
  const int plain = RecordingView::kPlain;
  const StatusCase cases[] = {
      {0, 0xAB, {{" checksum : ", plain}, {"0xAB\n", LOG_RED}}},
      {1, 0, {{" checksum ", plain}, {" Error\n", LOG_RED}}},
      {2, 0, {{"\n", plain}}},
      {3, 0, {{" Fail -> Resend data\n", LOG_RED}}},
      {4, 0, {{" Sync error\n", LOG_RED}}},
      {5, 0, {{" Invalid ACK received\n", LOG_RED}}},
      {6, 0, {{" Not response at the target phone\n", LOG_RED}}},
      {7, 0, {{" Unknown error\n", LOG_RED}}},
  };
  g_unitsTotal = 4;
  for (const StatusCase& c : cases) {
    view_.Clear();
    ProgressCallBackFunc(1, 1, c.code, c.value, 0);
    EXPECT_EQ(view_.Log(), c.log) << "status " << c.code;
    EXPECT_TRUE(view_.ProgressPositions().empty());
    EXPECT_EQ(g_unitsDone.load(), 0);
  }
  // A call with neither flag only enables Cancel.
  view_.Clear();
  ProgressCallBackFunc(0, 0, 1024, 1024, 0);
  EXPECT_EQ(view_.Calls(), (std::vector<std::string>{"enable1090:1"}));
}

TEST_F(ProgressCallbacks, WithoutAWindowNothingHappens) {
  InstallJobCallbacks(nullptr);
  ProgressCallBackFunc(1, 0, 0x20000, 1, 0);
  DumpBlockCallBack(1, nullptr, 0);
  EXPECT_TRUE(view_.Calls().empty());
  EXPECT_EQ(g_unitsDone.load(), 0);
}

TEST_F(ProgressCallbacks, DumpLinesAdvanceTheCursorAndMayPassOneHundred) {
  DownloadItem = ITEM_NAND_DUMP;
  ctx_.dumpCursor = 0;
  g_unitsTotal = 1;
  DumpBlockCallBack(0, nullptr, 0);  // a 1 KiB piece: no line
  DumpBlockCallBack(1, nullptr, 0);
  DumpBlockCallBack(1, nullptr, 0x10000);
  EXPECT_EQ(view_.LogText(), "   0x0000 : \t   Dump   >>>   OK\n   0x10000 : \t   Dump   >>>   OK");
  EXPECT_TRUE(view_.HasLog("   Dump   >>>   OK", LOG_BLUE));
  EXPECT_EQ(ctx_.dumpCursor.load(), 0x20000u);
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{100, 200}));
  EXPECT_EQ(ctx_.jobPercent.load(), 200);

  DownloadItem = ITEM_NOR_DUMP;
  DumpBlockCallBack(1, nullptr, 0x20000);
  EXPECT_EQ(ctx_.dumpCursor.load(), 0x40000u);
}

TEST_F(ProgressCallbacks, DumpSinkWritesTheBlocksAndReportsFailure) {
  const std::string path = Missing("dump.dmp");
  ctx_.dumpFile = std::fopen(path.c_str(), "wb");
  ASSERT_NE(ctx_.dumpFile, nullptr);
  const uint8_t block[] = {1, 2, 3, 4};
  EXPECT_TRUE(DumpDataSink(block, 4));
  EXPECT_TRUE(DumpDataSink(block + 2, 2));
  std::fclose(ctx_.dumpFile);
  ctx_.dumpFile = nullptr;
  EXPECT_EQ(std::filesystem::file_size(path), 6u);
  // No open dump file: the read-back must not believe the block was kept.
  EXPECT_FALSE(DumpDataSink(block, 4));
}

TEST_F(ProgressCallbacks, FinishSequenceReportsTheTotal) {
  ctx_.totalElapsedSeconds = 12.34;
  FinishSequence(ctx_);
  EXPECT_TRUE(view_.HasLog("\n  * TOTAL Elapsed Time :  12.3s\n", LOG_RED));
  ASSERT_EQ(view_.Messages().size(), 1u);
  EXPECT_EQ(view_.Messages()[0],
            (RecordingView::Message{"All Download Finished", "NOTICE", false}));
}

}  // namespace
}  // namespace qnv::test
