#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "items/download_items.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

class ProgressCallbacks : public JobsTest {
 protected:
  ProgressCallBackFunc progress_{ctx_, 0x40000};
  ReadBackBlockCallback dumpBlock_ = DumpBlockCallBack(ctx_);
};

TEST_F(ProgressCallbacks, EightUnitsMoveTheBarInEighths) {
  ctx_.progress.unitsTotal = 8;
  ctx_.driverState = DRIVER_NOR;
  for (uint32_t i = 0; i < 8; ++i) progress_.BlockSent(0x20000 + i * 0x20000, 0x20000);
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
  EXPECT_EQ(view_.FieldText(ViewField::UnitCounter), " 8 / 8 ");
  EXPECT_EQ(ctx_.progress.percent.load(), 100);
  // The area button alternates between its two marks, block by block.
  const auto calls = view_.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "markNor/1:20000"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "markNor/0:40000"), calls.end());
  // Each block is also a typed event with the units after it.
  const auto blocks = view_.Blocks();
  ASSERT_EQ(blocks.size(), 8u);
  EXPECT_EQ(blocks[2].address, 0x60000u);
  EXPECT_EQ(blocks[2].bytes, 0x20000u);
  EXPECT_EQ(blocks[2].unitsDone, 3);
  EXPECT_EQ(blocks[2].unitsTotal, 8);
  EXPECT_FALSE(blocks[2].readBack);
}

// The running driver says which flash the block went to; without one no
// area is marked, though the block still counts.
TEST_F(ProgressCallbacks, TheRunningDriverNamesTheFlashOfTheAreaMark) {
  struct Case {
    uint8_t driver;
    std::vector<std::string> marks;
  };
  const Case cases[] = {
      {DRIVER_NOR, {"markNor/1:20000", "markNor/0:40000"}},
      {DRIVER_NAND, {"markNand/1:20000", "markNand/0:40000"}},
      {DRIVER_NONE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.driver});
    view_.Clear();
    ctx_.progress.unitsDone = 0;
    ctx_.progress.unitsTotal = 2;
    ctx_.driverState = c.driver;
    progress_.BlockSent(0x20000, 0x20000);
    progress_.BlockSent(0x40000, 0x20000);
    std::vector<std::string> marks;
    for (const std::string& call : view_.Calls()) {
      if (call.rfind("mark", 0) == 0) marks.push_back(call);
    }
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(view_.Blocks().size(), 2u);
  }
}

TEST_F(ProgressCallbacks, MoreUnitsThanCountedStayAtOneHundred) {
  ctx_.progress.unitsTotal = 2;
  for (int i = 0; i < 3; ++i) progress_.BlockSent(0x50000, 0x10000);
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{50, 100, 100}));
  EXPECT_EQ(view_.FieldText(ViewField::UnitCounter), " 3 / 2 ");
}

TEST_F(ProgressCallbacks, NoTotalLeavesThePercentageAlone) {
  ctx_.progress.percent = 42;
  ctx_.progress.unitsTotal = 0;
  progress_.BlockSent(0x50000, 0x10000);
  EXPECT_EQ(ctx_.progress.percent.load(), 42);
  EXPECT_EQ(ctx_.progress.unitsDone.load(), 1);
}

TEST_F(ProgressCallbacks, DownloadLineFormats) {
  ctx_.progress.unitsTotal = 10;
  progress_.BlockSent(0x20000, 131072);
  progress_.BlockSent(0, 4096);
  const auto log = view_.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "    0 x 20000\t Download   131072 bytes\t. . . .  ");
  EXPECT_EQ(log[0].colour, RecordingView::kPlain);
  EXPECT_EQ(log[1].text, "    0 x 0\t\t Download   4096 bytes\t. . . .  ");
}

TEST_F(ProgressCallbacks, StatusesAppendOnlyTheirText) {
  struct StatusCase {
    ProgressStatus status;
    uint8_t checksum;
    std::vector<RecordingView::LogEntry> log;
  };
  const int plain = RecordingView::kPlain;
  const StatusCase cases[] = {
      {ProgressStatus::BlockAccepted, 0xAB, {{" checksum : ", plain}, {"0xAB\n", LOG_RED}}},
      {ProgressStatus::ChecksumMismatch, 0, {{" checksum ", plain}, {" Error\n", LOG_RED}}},
      {ProgressStatus::SectionStarted, 0, {{"\n", plain}}},
      {ProgressStatus::Resend, 0, {{" Fail -> Resend data\n", LOG_RED}}},
      {ProgressStatus::PhoneFailed, 0, {{" Sync error\n", LOG_RED}}},
      {ProgressStatus::UnexpectedByte, 0, {{" Invalid ACK received\n", LOG_RED}}},
      {ProgressStatus::NoAnswer, 0, {{" Not response at the target phone\n", LOG_RED}}},
  };
  ctx_.progress.unitsTotal = 4;
  for (const StatusCase& c : cases) {
    view_.Clear();
    progress_.Status(c.status, c.checksum);
    EXPECT_EQ(view_.Log(), c.log) << "status " << static_cast<int>(c.status);
    EXPECT_TRUE(view_.ProgressPositions().empty());
    EXPECT_TRUE(view_.Blocks().empty());
    EXPECT_EQ(ctx_.progress.unitsDone.load(), 0);
  }
  // A piece of a block enables Cancel and is an event of its own, apart from
  // the log, the bar and the units.
  view_.Clear();
  progress_.PieceSent(0x20000, 1024);
  EXPECT_EQ(view_.Calls(), (std::vector<std::string>{"cancel:1"}));
  ASSERT_EQ(view_.Pieces().size(), 1u);
  EXPECT_EQ(view_.Pieces()[0].address, 0x20000u);
}

// The pieces tell how far the transfer has come in its own data bytes: up to
// exactly its total, a block the phone asks for again counted once, never
// back and never past the total.
TEST_F(ProgressCallbacks, PiecesRiseToTheTransfersTotal) {
  enum class Kind { Piece, Block, Resend };
  struct Call {
    Kind kind;
    uint32_t bytes;  // a piece's
  };
  struct Case {
    const char* name;
    uint64_t total;
    std::vector<Call> calls;
    std::vector<uint64_t> done;  // bytesDone of the piece events
  };
  const Call piece1k{Kind::Piece, 1024};
  const Call block{Kind::Block, 0};
  const Call resend{Kind::Resend, 0};
  const Case cases[] = {
      {"pieces of two blocks",
       3000,
       {piece1k, piece1k, block, {Kind::Piece, 952}, block},
       {1024, 2048, 3000}},
      // The block went out whole, its sum was refused: it goes out again.
      {"block sent again",
       2048,
       {piece1k, block, resend, {Kind::Piece, 512}, {Kind::Piece, 512}, block, piece1k, block},
       {1024, 1024, 1024, 2048}},
      // The link failed inside the block; the phone asks for all of it.
      {"block broken off",
       3072,
       {piece1k, block, piece1k, resend, piece1k, piece1k, block},
       {1024, 2048, 2048, 3072}},
      // A phone that asks for more than the file holds cannot push the bar
      // past the end.
      {"more than the total", 1500, {piece1k, block, piece1k, block}, {1024, 1500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.Clear();
    ProgressCallBackFunc progress(ctx_, c.total);
    for (const Call& call : c.calls) {
      switch (call.kind) {
        case Kind::Piece:
          progress.PieceSent(0x50000, call.bytes);
          break;
        case Kind::Block:
          progress.BlockSent(0x50000, 0);
          break;
        case Kind::Resend:
          progress.Status(ProgressStatus::Resend);
          break;
      }
    }
    std::vector<uint64_t> done;
    for (const PieceProgress& piece : view_.Pieces()) {
      EXPECT_EQ(piece.bytesTotal, c.total);
      EXPECT_EQ(piece.address, 0x50000u);
      done.push_back(piece.bytesDone);
    }
    EXPECT_EQ(done, c.done);
  }
}

TEST_F(ProgressCallbacks, WithoutAViewNothingHappens) {
  ctx_.view = nullptr;
  progress_.BlockSent(0x20000, 1);
  dumpBlock_(1, nullptr, 0);
  EXPECT_TRUE(view_.Calls().empty());
  EXPECT_EQ(ctx_.progress.unitsDone.load(), 0);
}

TEST_F(ProgressCallbacks, TwoJobsCountTheirOwnUnits) {
  // Each session's callbacks report to its own context and view.
  RecordingView otherView;
  JobContext other;
  AttachOperatorView(other, otherView);
  ProgressCallBackFunc otherProgress(other, 0x300);
  ctx_.progress.unitsTotal = 4;
  other.progress.unitsTotal = 2;
  progress_.BlockSent(0x20000, 0x100);
  otherProgress.BlockSent(0x50000, 0x100);
  otherProgress.BlockSent(0x60000, 0x100);
  EXPECT_EQ(ctx_.progress.unitsDone.load(), 1);
  EXPECT_EQ(other.progress.unitsDone.load(), 2);
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{25}));
  EXPECT_EQ(otherView.ProgressPositions(), (std::vector<int>{50, 100}));
}

TEST_F(ProgressCallbacks, DumpLinesAdvanceTheCursorAndMayPassOneHundred) {
  ctx_.downloadItem = ITEM_NAND_DUMP;
  ctx_.progress.dumpCursor = 0;
  ctx_.progress.unitsTotal = 1;
  dumpBlock_(0, nullptr, 0);  // a 1 KiB piece: no line
  dumpBlock_(1, nullptr, 0);
  dumpBlock_(1, nullptr, 0x10000);
  EXPECT_EQ(view_.LogText(), "   0x0000 : \t   Dump   >>>   OK\n   0x10000 : \t   Dump   >>>   OK");
  EXPECT_TRUE(view_.HasLog("   Dump   >>>   OK", LOG_BLUE));
  EXPECT_EQ(ctx_.progress.dumpCursor.load(), 0x20000u);
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{100, 200}));
  EXPECT_EQ(ctx_.progress.percent.load(), 200);
  ASSERT_EQ(view_.Blocks().size(), 2u);
  EXPECT_TRUE(view_.Blocks()[1].readBack);
  EXPECT_EQ(view_.Blocks()[1].unitsDone, 2);

  ctx_.downloadItem = ITEM_NOR_DUMP;
  dumpBlock_(1, nullptr, 0x20000);
  EXPECT_EQ(ctx_.progress.dumpCursor.load(), 0x40000u);
}

TEST_F(ProgressCallbacks, FinishSequenceReportsTheTotal) {
  ctx_.progress.totalElapsedSeconds = 12.34;
  FinishSequence(ctx_);
  EXPECT_TRUE(view_.HasLog("\n  * TOTAL Elapsed Time :  12.3s\n", LOG_RED));
  ASSERT_EQ(view_.Messages().size(), 1u);
  EXPECT_EQ(view_.Messages()[0],
            (RecordingView::Message{"All Download Finished", "NOTICE", false}));
}

}  // namespace
}  // namespace qnv::test
