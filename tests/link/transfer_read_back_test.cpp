// Reading flash back: the dialogue, the checksum byte that follows a block
// exactly when a block callback is given, and the endings.
#include "tests/link/transfer_fixture.h"

namespace qnv::test {
namespace {

// One call of the block callback as seen by the test: the done flag and the block's address; the
// defaulted equality lets a whole recorded sequence be compared with one EXPECT_EQ.
struct BlockCall {
  uint8_t blockDone;
  uint32_t address;
  bool operator==(const BlockCall&) const = default;
};

class ReadBackTest : public TransferTest {
 protected:
  // Records every block-callback call into blocks_ and ignores the data pointer, so tests check
  // only the order of done flags and addresses.
  ReadBackBlockCallback BlockRecorder() {
    return [this](uint8_t done, const void*, uint32_t address) {
      blocks_.push_back({done, address});
    };
  }
  // Sink that keeps every byte it is handed and counts its calls; returning true lets the
  // read-back go on, while a sink that returns false ends it with RC_FILE_WRITE_ERROR.
  ReadBackDataSink Sink() {
    return [this](const uint8_t* data, size_t n) {
      stored_.insert(stored_.end(), data, data + n);
      ++sinkCalls_;
      return true;
    };
  }
  std::vector<BlockCall> blocks_;
  std::vector<uint8_t> stored_;
  int sinkCalls_ = 0;
};

// The parameters are the cable mode and whether a block callback is passed, giving four runs of
// the same phone script.
class ReadBackCallbackTest : public ReadBackTest,
                             public ::testing::WithParamInterface<std::tuple<uint8_t, bool>> {};

TEST_P(ReadBackCallbackTest, ChecksumByteIsReadExactlyWhenBlockCallbackGiven) {
  const auto [mode, withCallback] = GetParam();
  const auto first = Pattern(1500, 5);
  const auto second = Pattern(700, 9);
  const uint32_t address = 0x1000000;

  // The phone accepts the frame with FP_ImageOK, and the host must answer with one FP_Ack before
  // any block arrives.
  phone_.ExpectFrame(FC_NandRead, address, 2200).Reply({FP_ImageOK}).Expect({FP_Ack});
  for (const auto* block : {&first, &second}) {
    phone_.Reply({FP_ReturnBlockSize})
        .ReplyWord(static_cast<uint32_t>(block->size()))
        .Reply(*block);
    // Without a callback the host does not read this byte, so it would be
    // taken for a status byte and end the read-back.
    if (withCallback) phone_.Reply({Sum(*block)});
    // After each block (and its sum, if one is sent) the phone reports FP_SectorOK, and the host
    // acknowledges again.
    phone_.Reply({FP_SectorOK}).Expect({FP_Ack});
  }
  // FP_Finished after the last block ends the read-back with RC_OK.
  phone_.Reply({FP_Finished});
  phone_.Start();

  const ResultCode rc = FlashReadBack(mode, link_, FC_NandRead, address, 2200,
                                      withCallback ? BlockRecorder() : nullptr, Sink());
  EXPECT_EQ(rc, RC_OK);
  StopPhone();

  // The sink must get the two blocks back to back in order: 1500 bytes of the first, then 700 of
  // the second.
  auto expected = first;
  Append(expected, second);
  EXPECT_EQ(stored_, expected);
  // One sink call per block, each with the whole block, not one per piece.
  EXPECT_EQ(sinkCalls_, 2);
  // Frame and two acknowledgements per block besides the first FP_ImageOK.
  EXPECT_EQ(phone_.Received().size(), 16u + 3u);
  if (withCallback) {
    // The first block gets two done-0 calls and the second only one; addresses move on by 1500,
    // the first block's size, so the second starts at address + 1500.
    const std::vector<BlockCall> calls = {
        {0, address}, {0, address}, {1, address}, {0, address + 1500}, {1, address + 1500}};
    EXPECT_EQ(blocks_, calls);
  }
}

INSTANTIATE_TEST_SUITE_P(ModesAndCallbacks, ReadBackCallbackTest,
                         ::testing::Combine(::testing::Values(LINK_UART, LINK_USB),
                                            ::testing::Bool()),
                         [](const auto& p) {
                           return CableName(std::get<0>(p.param)) +
                                  (std::get<1>(p.param) ? "WithCallback" : "WithoutCallback");
                         });

TEST_F(ReadBackTest, BlockWithoutCallbackLeavesTrailingByteToStatus) {
  // The same phone that sends a checksum after the block, read without a
  // callback: the checksum is taken for a status byte.
  const auto block = Pattern(100);
  // A 100-byte block is followed by 0x77, the byte that stands where a checksum would be.
  phone_.ExpectFrame(FC_NorRead, 0, 100).Reply({FP_ReturnBlockSize}).ReplyWord(100).Reply(block);
  phone_.Reply({0x77});
  phone_.Start();
  // Read as a status byte, 0x77 is not a known answer, so the result is RC_INTERNAL_ERROR, like
  // 0x00 in the end-case table.
  EXPECT_EQ(FlashReadBack(LINK_USB, link_, FC_NorRead, 0, 100, nullptr, Sink()), RC_INTERNAL_ERROR);
  StopPhone();
  // The block reached the sink before the stray byte ended the read-back.
  EXPECT_EQ(stored_, block);
}

struct ReadBackEndCase {
  uint8_t status;
  ResultCode result;
};

class ReadBackEndTest : public ReadBackTest,
                        public ::testing::WithParamInterface<ReadBackEndCase> {};

TEST_P(ReadBackEndTest, PhoneAnswerEndsReadBack) {
  const ReadBackEndCase c = GetParam();
  // The phone answers the frame with a single status byte and sends no block.
  phone_.ExpectFrame(FC_NorRead, 0x20000, 0x100).Reply({c.status});
  phone_.Start();
  EXPECT_EQ(FlashReadBack(LINK_USB, link_, FC_NorRead, 0x20000, 0x100, BlockRecorder(), Sink()),
            c.result);
  StopPhone();
  // Only the 16-byte frame goes out; the host sends no FP_Ack after any of these answers.
  EXPECT_EQ(phone_.Received().size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadBackEndTest,
                         ::testing::Values(ReadBackEndCase{FP_Finished, RC_OK},
                                           ReadBackEndCase{FP_Failed, RC_SYNC_ERROR},
                                           ReadBackEndCase{FP_Resend, RC_ERROR},
                                           ReadBackEndCase{FP_AddrWrong, RC_INVALID_IMAGE_ADDRESS},
                                           ReadBackEndCase{FP_ImageTooLarge,
                                                           RC_INVALID_IMAGE_ADDRESS},
                                           ReadBackEndCase{0x00, RC_INTERNAL_ERROR}),
                         [](const auto& p) { return "Answer" + HexName(p.param.status); });

TEST_F(ReadBackTest, OversizeBlockIsRefusedBeforeReceiving) {
  // The requested size is one byte over the host's buffer; the 64 bytes sent after it must never
  // be read.
  phone_.ExpectFrame(FC_NandRead, 0, 0x100000)
      .Reply({FP_ReturnBlockSize})
      .ReplyWord(READ_BACK_BUFFER_SIZE + 1)
      .Reply(Pattern(64));
  phone_.Start();
  EXPECT_EQ(FlashReadBack(LINK_USB, link_, FC_NandRead, 0, 0x100000, BlockRecorder(), Sink()),
            RC_INVALID_VALUE);
  StopPhone();
  // Neither the callback nor the sink was reached, so the size was refused before any data was
  // taken in.
  EXPECT_TRUE(blocks_.empty());
  EXPECT_TRUE(stored_.empty());
}

TEST_F(ReadBackTest, RefusedBlockEndsReadBackAsWriteError) {
  const auto block = Pattern(256);
  phone_.ExpectFrame(FC_NandRead, 0, 256).Reply({FP_ReturnBlockSize}).ReplyWord(256).Reply(block);
  phone_.Reply({Sum(block)});
  phone_.Start();
  // A sink that refuses every chunk, standing for a disk that is full.
  const ReadBackDataSink fullDisk = [](const uint8_t*, size_t) { return false; };
  EXPECT_EQ(FlashReadBack(LINK_USB, link_, FC_NandRead, 0, 256, BlockRecorder(), fullDisk),
            RC_FILE_WRITE_ERROR);
  StopPhone();
}

}  // namespace
}  // namespace qnv::test
