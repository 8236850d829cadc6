// NAND programming from a file: the status-driven dialogue, the failure
// counter over the whole transfer, raw whole-flash mode and the USB finish.
#include "platform/debug_trace.h"
#include "tests/link/transfer_fixture.h"

namespace qnv::test {
namespace {

using NandTest = TransferTest;

// The phone asks for a block, checks the sum it got and echoes it (or a wrong
// one, as after a transmission error).
void AskBlock(ScriptedPhone& phone, const std::vector<uint8_t>& wire, uint32_t n) {
  // The phone requests n bytes, then expects exactly those bytes on the wire followed by their sum
  // taken modulo 256.
  phone.Reply({FP_ReturnBlockSize}).ReplyWord(n).Expect(wire).Expect({Sum(wire)});
}
// After FP_Resend the host must repeat the same bytes and the same sum.
void SendAgain(ScriptedPhone& phone, const std::vector<uint8_t>& wire) {
  phone.Reply({FP_Resend}).Expect(wire).Expect({Sum(wire)});
}
// The phone reports the block as written, and the host must answer with FP_Ack.
void Written(ScriptedPhone& phone) {
  phone.Reply({FP_SectorOK}).Expect({FP_Ack});
}

// Runs once with each cable mode; the mode only changes how the dialogue ends.
class NandFinishTest : public TransferTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(NandFinishTest, WholeDialogueAndUsbFinishByte) {
  const uint8_t mode = GetParam();
  const auto data = Pattern(3000);
  const std::string path = WriteFile(data);
  const uint32_t address = 0x50000;

  // The frame announces the file length, 3000. The host must acknowledge FP_ImageOK with FP_Ack
  // before any block request.
  phone_.ExpectFrame(FC_NandProgram, address, 3000).Reply({FP_ImageOK}).Expect({FP_Ack});
  // The phone chooses the block sizes, so 3000 bytes go out as 2048 and then 952.
  AskBlock(phone_, Slice(data, 0, 2048), 2048);
  phone_.EchoLast();
  Written(phone_);
  AskBlock(phone_, Slice(data, 2048, 952), 952);
  phone_.EchoLast();
  Written(phone_);
  // FP_Finished ends the dialogue once every byte has been requested.
  phone_.Reply({FP_Finished});
  phone_.Start();

  EXPECT_EQ(NandProgramFile(mode, link_, path, address, Recorder()), RC_OK);
  StopPhone();

  // Over USB exactly one 0xAB follows FP_Finished; over the cable nothing.
  const size_t dialogue = 16 + 1 + 2048 + 1 + 1 + 952 + 1 + 1;
  // Traced for the cable, the count is 16 + 1 + 2048 + 1 + 1 + 952 + 1 + 1 = 3021 bytes.
  const auto& wire = phone_.Received();
  if (mode == LINK_USB) {
    ASSERT_EQ(wire.size(), dialogue + 1);
    EXPECT_EQ(wire.back(), FP_UsbFinish);
  } else {
    EXPECT_EQ(wire.size(), dialogue);
  }

  // calls_ gets one Block entry and one BlockAccepted entry, carrying the block's sum, for each
  // block. Pieces are kept apart and never appear here.
  const std::vector<ProgressCall> expected = {
      ProgressCall::Block(address, 2048),
      ProgressCall::Of(ProgressStatus::BlockAccepted, Sum(Slice(data, 0, 2048))),
      ProgressCall::Block(address + 2048, 952),
      ProgressCall::Of(ProgressStatus::BlockAccepted, Sum(Slice(data, 2048, 952))),
  };
  EXPECT_EQ(calls_, expected);
}

INSTANTIATE_TEST_SUITE_P(BothCables, NandFinishTest, ::testing::Values(LINK_UART, LINK_USB),
                         [](const auto& p) { return CableName(p.param); });

// failures is the total number of wrong echoes the phone gives; result is what NandProgramFile
// must return.
struct FailureCase {
  int failures;
  bool spread;  // one failure per block instead of all on the first
  ResultCode result;
};

class NandFailureTest : public TransferTest, public ::testing::WithParamInterface<FailureCase> {};

// Every wrong echo is one failed block send; the count is never reset, so the
// fourth ends the transfer however far apart they are.
TEST_P(NandFailureTest, FourthFailedBlockSendEndsTransfer) {
  const FailureCase c = GetParam();
  // Spread cases use four 512-byte blocks so that each can take one failure. The other cases put
  // every failure on a single block.
  const size_t blocks = c.spread ? 4 : 1;
  const auto data = Pattern(512 * blocks);
  const std::string path = WriteFile(data);

  phone_.ExpectFrame(FC_NandProgram, 0x50000, static_cast<uint32_t>(data.size()));
  int failed = 0;
  bool ended = false;
  // Builds the script the host must follow, stopping at the point where the host gives up.
  for (size_t b = 0; b < blocks && !ended; ++b) {
    const auto block = Slice(data, 512 * b, 512);
    AskBlock(phone_, block, 512);
    // Sets how many wrong echoes this block gets, capped below by the running total in failed.
    const int here = c.spread ? 1 : c.failures;
    for (int f = 0; f < here && failed < c.failures; ++f) {
      phone_.EchoLastWrong();
      // The fourth failure gets no SendAgain, because the host sends nothing more after it.
      if (++failed == 4) {
        ended = true;  // the host gives up here
        break;
      }
      SendAgain(phone_, block);
    }
    if (ended) break;
    phone_.EchoLast();
    Written(phone_);
  }
  // Guards the case table: a case ends early exactly when it expects a failure.
  ASSERT_EQ(ended, c.result != RC_OK);
  // Only a completed transfer receives FP_Finished.
  if (c.result == RC_OK) phone_.Reply({FP_Finished});
  phone_.Start();

  EXPECT_EQ(NandProgramFile(LINK_USB, link_, path, 0x50000, Recorder()), c.result);
  StopPhone();
  int mismatches = 0;
  // Each wrong echo must produce one ChecksumMismatch report, so this count equals failures.
  for (const auto& call : calls_) mismatches += call.Is(ProgressStatus::ChecksumMismatch);
  EXPECT_EQ(mismatches, c.failures);
  // After the fourth failure the host sends nothing more.
  if (c.result != RC_OK) {
    // The last byte received is the sum of the block that failed for the fourth time: block 0 when
    // the failures are bunched, block 3 when they are spread.
    EXPECT_EQ(phone_.Received().back(), Sum(Slice(data, 512 * (blocks - 1), 512)));
  }
}

// Three failures are tolerated and four are not, whether they fall on one block or are spread over
// four.
INSTANTIATE_TEST_SUITE_P(Counts, NandFailureTest,
                         ::testing::Values(FailureCase{3, false, RC_OK},
                                           FailureCase{4, false, RC_ERROR},
                                           FailureCase{3, true, RC_OK},
                                           FailureCase{4, true, RC_ERROR}),
                         [](const auto& p) {
                           return std::to_string(p.param.failures) +
                                  (p.param.spread ? "SpreadOverBlocks" : "OnTheFirstBlock");
                         });

// In raw mode the frame announces RAW_NAND_SIZE rather than the file size. Each requested n bytes
// go out with RAW_NAND_SPARE_BYTES more, so the file offset advances by k while the flash address
// advances by n.
TEST_F(NandTest, RawWholeFlashSendsSpareBytesAndAdvancesByBlockSize) {
  const uint32_t n = 2048;
  const size_t k = n + RAW_NAND_SPARE_BYTES;
  // The file holds three blocks of k bytes, but the script asks for only two.
  const auto data = Pattern(3 * k);  // more than the phone will ask for
  const std::string path = WriteFile(data);
  const auto first = Slice(data, 0, k);
  const auto second = Slice(data, k, k);

  phone_.ExpectFrame(FC_NandProgram, RAW_NAND_ADDRESS, RAW_NAND_SIZE)
      .Reply({FP_ImageOK})
      .Expect({FP_Ack});
  // Although n is requested, k bytes are expected on the wire, because the spare bytes come too.
  AskBlock(phone_, first, n);
  // The wrong echo and the resend that follows count as a second Block report at the same address.
  phone_.EchoLastWrong();
  SendAgain(phone_, first);
  phone_.EchoLast();
  Written(phone_);
  AskBlock(phone_, second, n);
  phone_.EchoLast();
  // The phone may still ask for the accepted block again; it is the same
  // block at the same address.
  SendAgain(phone_, second);
  phone_.EchoLast();
  Written(phone_);
  phone_.Reply({FP_Finished});
  phone_.Start();

  EXPECT_EQ(NandProgramFile(LINK_UART, link_, path, RAW_NAND_ADDRESS, Recorder()), RC_OK);
  StopPhone();

  // Keeps only the Block reports, one for every send including each resend.
  std::vector<ProgressCall> ticks;
  for (const auto& call : calls_) {
    if (call.IsBlock()) ticks.push_back(call);
  }
  const auto length = static_cast<uint32_t>(k);
  // The address advances by n (2048), not by k, while each length stays k.
  const std::vector<ProgressCall> expected = {
      ProgressCall::Block(RAW_NAND_ADDRESS, length),
      ProgressCall::Block(RAW_NAND_ADDRESS, length),
      ProgressCall::Block(RAW_NAND_ADDRESS + n, length),
      ProgressCall::Block(RAW_NAND_ADDRESS + n, length),
  };
  EXPECT_EQ(ticks, expected);
  // Checks that the pieces of each block add up to its length.
  ExpectPiecesMakeUpEachBlock(calls_, recorder_);
}

struct NandStatusCase {
  uint8_t status;
  ResultCode result;
  bool reportsFailure;     // progress code 4
  bool reportsUnexpected;  // progress code 5
};

class NandStatusTest : public TransferTest, public ::testing::WithParamInterface<NandStatusCase> {};

// The phone answers the frame with a single status byte. The host must stop after its 16-byte
// frame and report only the listed progress.
TEST_P(NandStatusTest, PhoneAnswerEndsTransfer) {
  const NandStatusCase c = GetParam();
  const std::string path = WriteFile(Pattern(64));
  phone_.ExpectFrame(FC_NandProgram, 0xB10000, 64).Reply({c.status});
  phone_.Start();
  EXPECT_EQ(NandProgramFile(LINK_USB, link_, path, 0xB10000, Recorder()), c.result);
  StopPhone();
  EXPECT_EQ(phone_.Received().size(), 16u);
  std::vector<ProgressCall> expected;
  if (c.reportsFailure) expected.push_back(ProgressCall::Of(ProgressStatus::PhoneFailed));
  if (c.reportsUnexpected) expected.push_back(ProgressCall::Of(ProgressStatus::UnexpectedByte));
  EXPECT_EQ(calls_, expected);
}

// FP_Failed gives a sync error and a PhoneFailed report. Both address refusals give
// RC_INVALID_IMAGE_ADDRESS without any report. Unknown bytes give an internal error and an
// UnexpectedByte report.
INSTANTIATE_TEST_SUITE_P(
    Answers, NandStatusTest,
    ::testing::Values(NandStatusCase{FP_Failed, RC_SYNC_ERROR, true, false},
                      NandStatusCase{FP_AddrWrong, RC_INVALID_IMAGE_ADDRESS, false, false},
                      NandStatusCase{FP_ImageTooLarge, RC_INVALID_IMAGE_ADDRESS, false, false},
                      NandStatusCase{'X', RC_INTERNAL_ERROR, false, true},
                      // Nothing was sent yet that could be repeated.
                      NandStatusCase{FP_Resend, RC_INTERNAL_ERROR, false, true}),
    [](const auto& p) { return "Answer" + HexName(p.param.status); });

struct NandRequestCase {
  uint32_t address;
  size_t fileSize;
  uint32_t requested;
  ResultCode result;
};

class NandRequestTest : public TransferTest,
                        public ::testing::WithParamInterface<NandRequestCase> {};

// The host refuses the block request before sending any block byte, so the phone receives only the
// frame.
TEST_P(NandRequestTest, BlockRequestBeyondBufferOrFileIsRefused) {
  const NandRequestCase c = GetParam();
  const std::string path = WriteFile(Pattern(c.fileSize));
  // Raw mode announces RAW_NAND_SIZE, while other addresses announce the file size, mirroring what
  // the host itself sends.
  const uint32_t announced =
      c.address == RAW_NAND_ADDRESS ? RAW_NAND_SIZE : static_cast<uint32_t>(c.fileSize);
  phone_.ExpectFrame(FC_NandProgram, c.address, announced)
      .Reply({FP_ReturnBlockSize})
      .ReplyWord(c.requested);
  phone_.Start();
  EXPECT_EQ(NandProgramFile(LINK_USB, link_, path, c.address, Recorder()), c.result);
  StopPhone();
  EXPECT_EQ(phone_.Received().size(), 16u);
}

// The first two cases are short of file: asking 1001 bytes of 1000, or in raw mode needing 1000
// plus the spare bytes from a file one byte shorter. The last two have enough file but exceed
// NAND_BLOCK_BUFFER_SIZE by one byte, so they fail with RC_INVALID_VALUE instead.
INSTANTIATE_TEST_SUITE_P(
    Requests, NandRequestTest,
    ::testing::Values(
        NandRequestCase{0x50000, 1000, 1001, RC_INTERNAL_ERROR},
        // Raw mode needs the spare bytes in the file too.
        NandRequestCase{RAW_NAND_ADDRESS, 1000 + RAW_NAND_SPARE_BYTES - 1, 1000, RC_INTERNAL_ERROR},
        NandRequestCase{0x50000, NAND_BLOCK_BUFFER_SIZE + 8, NAND_BLOCK_BUFFER_SIZE + 1,
                        RC_INVALID_VALUE},
        NandRequestCase{RAW_NAND_ADDRESS, NAND_BLOCK_BUFFER_SIZE + 8,
                        NAND_BLOCK_BUFFER_SIZE - RAW_NAND_SPARE_BYTES + 1, RC_INVALID_VALUE}),
    [](const auto& p) {
      return "At" + HexName(p.param.address) + "File" +
             HexName(static_cast<uint32_t>(p.param.fileSize)) + "Asked" +
             HexName(p.param.requested);
    });

// In raw mode n plus the spare bytes fills NAND_BLOCK_BUFFER_SIZE exactly, and that block is still
// accepted.
TEST_F(NandTest, LargestBlockThatFitsIsSent) {
  const uint32_t n = NAND_BLOCK_BUFFER_SIZE - RAW_NAND_SPARE_BYTES;
  const auto data = Pattern(NAND_BLOCK_BUFFER_SIZE);
  const std::string path = WriteFile(data);
  phone_.ExpectFrame(FC_NandProgram, RAW_NAND_ADDRESS, RAW_NAND_SIZE);
  AskBlock(phone_, data, n);
  phone_.EchoLast();
  Written(phone_);
  phone_.Reply({FP_Finished});
  phone_.Start();
  EXPECT_EQ(NandProgramFile(LINK_USB, link_, path, RAW_NAND_ADDRESS, Recorder()), RC_OK);
  StopPhone();
}

// Status bytes are traced for the developer, never shown to the operator.
TEST_F(NandTest, StatusBytesGoToDebugTrace) {
  const std::string path = WriteFile(Pattern(64));
  phone_.ExpectFrame(FC_NandProgram, 0x50000, 64).Reply({FP_ImageOK}).Expect({FP_Ack});
  phone_.Reply({FP_Finished});
  phone_.Start();
  // Tracing is on only around the call, and stderr is captured over the same span.
  platform::SetDebugTraceEnabled(true);
  ::testing::internal::CaptureStderr();
  const ResultCode rc = NandProgramFile(LINK_USB, link_, path, 0x50000, Recorder());
  const std::string trace = ::testing::internal::GetCapturedStderr();
  platform::SetDebugTraceEnabled(false);
  EXPECT_EQ(rc, RC_OK);
  StopPhone();
  // Exactly one line appears per status byte received. The FP_Ack the host sends does not show up
  // in the trace.
  EXPECT_EQ(trace, "Updater: Received FP_ImageOK\nUpdater: Received FP_Finished\n");
}

}  // namespace
}  // namespace qnv::test
