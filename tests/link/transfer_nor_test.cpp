// NOR programming from a file: raw and section mode, resends, the phone's
// failures and the requests the host must refuse.
#include "tests/link/transfer_fixture.h"

namespace qnv::test {
namespace {

// The phone asks for one block of `data`, checks its sum and answers `status`.
void NorBlock(ScriptedPhone& phone, const std::vector<uint8_t>& data,
              uint8_t status = FP_SectorOK) {
  phone.ReplyWord(static_cast<uint32_t>(data.size()))
      .Expect(data)
      .Expect({Sum(data)})
      .Reply({status});
}

// Block size 0 and the closing word end a section.
void NorSectionEnd(ScriptedPhone& phone) {
  phone.ReplyWord(0).ReplyWord(0x12345678);
}

using NorModeTest = TransferTest;

class NorRawTest : public TransferTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(NorRawTest, EndsAfterBlockSizeZeroAndItsWordWithoutSecondFrame) {
  const uint8_t mode = GetParam();
  const auto data = Pattern(3000);
  const std::string path = WriteFile(data);
  const uint32_t address = 0x20000;

  phone_.ExpectFrame(FC_NorProgram, address, 3000);
  NorBlock(phone_, Slice(data, 0, 1024));
  NorBlock(phone_, Slice(data, 1024, 1024));
  NorBlock(phone_, Slice(data, 2048, 952));
  NorSectionEnd(phone_);
  phone_.Start();

  EXPECT_EQ(NorProgramFile(mode, link_, path, address, 3000, Recorder()), RC_OK);
  StopPhone();
  // Frame, the three blocks with their sums, and nothing after.
  EXPECT_EQ(phone_.Received().size(), 16u + 3000u + 3u);

  const std::vector<ProgressCall> expected = {
      ProgressCall::Of(ProgressStatus::SectionStarted),
      ProgressCall::Block(address, 1024),
      ProgressCall::Of(ProgressStatus::BlockAccepted, Sum(Slice(data, 0, 1024))),
      ProgressCall::Block(address + 1024, 1024),
      ProgressCall::Of(ProgressStatus::BlockAccepted, Sum(Slice(data, 1024, 1024))),
      ProgressCall::Block(address + 2048, 952),
      ProgressCall::Of(ProgressStatus::BlockAccepted, Sum(Slice(data, 2048, 952))),
  };
  EXPECT_EQ(calls_, expected);
}

// Blocks of any size go out in pieces of at most 1 KiB, each reported, that
// add up to the block; the wire carries the file's bytes in order with
// nothing between the pieces.
TEST_P(NorRawTest, BlocksGoOutInReportedPiecesWithTheWireUnchanged) {
  const uint8_t mode = GetParam();
  const std::vector<uint32_t> sizes = {1, 1024, 1025, 3000, 0x20000};
  uint32_t total = 0;
  for (uint32_t size : sizes) total += size;
  const auto data = Pattern(total);
  const std::string path = WriteFile(data);
  const uint32_t address = 0x60000;

  phone_.ExpectFrame(FC_NorProgram, address, total);
  std::vector<uint8_t> wire = FrameBytes(FC_NorProgram, address, total);
  size_t offset = 0;
  for (uint32_t size : sizes) {
    const auto block = Slice(data, offset, size);
    NorBlock(phone_, block);
    Append(wire, block);
    wire.push_back(Sum(block));
    offset += size;
  }
  NorSectionEnd(phone_);
  phone_.Start();

  EXPECT_EQ(NorProgramFile(mode, link_, path, address, total, Recorder()), RC_OK);
  StopPhone();
  EXPECT_TRUE(phone_.Received() == wire);
  ExpectPiecesMakeUpEachBlock(calls_, recorder_);
  EXPECT_EQ(recorder_.pieces, 1 + 1 + 2 + 3 + 128);
}

INSTANTIATE_TEST_SUITE_P(BothCables, NorRawTest, ::testing::Values(LINK_UART, LINK_USB),
                         [](const auto& p) { return CableName(p.param); });

// A section image of `count` sections followed by `trailing` stray bytes.
struct SectionFile {
  std::vector<uint8_t> bytes;
  std::vector<SectionHeader> headers;
  std::vector<std::vector<uint8_t>> data;
};

SectionFile MakeSectionFile(int count, size_t trailing) {
  SectionFile file;
  for (int i = 0; i < count; ++i) {
    const SectionHeader header{0x10000u * static_cast<uint32_t>(i + 1),
                               static_cast<uint32_t>(600 + 500 * i)};
    const auto data = Pattern(header.length, static_cast<uint8_t>(i + 3));
    uint8_t raw[SECTION_HEADER_SIZE];
    EncodeSectionHeader(header, raw);
    file.bytes.insert(file.bytes.end(), raw, raw + SECTION_HEADER_SIZE);
    Append(file.bytes, data);
    file.headers.push_back(header);
    file.data.push_back(data);
  }
  Append(file.bytes, std::vector<uint8_t>(trailing, 0xEE));
  return file;
}

struct SectionCase {
  int sections;
  size_t trailing;  // below a header's 8 bytes
};

class NorSectionTest : public TransferTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(NorSectionTest, OneFramePerCompleteSectionAndBothMarkersAlike) {
  const SectionCase c = GetParam();
  const SectionFile file = MakeSectionFile(c.sections, c.trailing);
  const std::string path = WriteFile(file.bytes);

  std::vector<std::vector<uint8_t>> wires;
  for (uint32_t marker : {SECTION_MARKER_A, SECTION_MARKER_B}) {
    SCOPED_TRACE(marker);
    ScriptedPhone phone(pty_.MasterFd());
    for (int i = 0; i < c.sections; ++i) {
      const auto& h = file.headers[static_cast<size_t>(i)];
      const auto& data = file.data[static_cast<size_t>(i)];
      phone.ExpectFrame(FC_NorProgram, h.address, h.length);
      // The phone splits every section into a 512-byte block and the rest.
      NorBlock(phone, Slice(data, 0, 512));
      NorBlock(phone, Slice(data, 512, data.size() - 512));
      NorSectionEnd(phone);
    }
    phone.Start();
    calls_.clear();
    recorder_.blockPieces.clear();
    EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, marker, 0, Recorder()), RC_OK);
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    wires.push_back(phone.Received());

    int frames = 0;
    for (const auto& call : calls_) frames += call.Is(ProgressStatus::SectionStarted);
    EXPECT_EQ(frames, c.sections);
    ExpectPiecesMakeUpEachBlock(calls_, recorder_);
  }
  EXPECT_EQ(wires[0], wires[1]);
}

INSTANTIATE_TEST_SUITE_P(Files, NorSectionTest,
                         ::testing::Values(SectionCase{1, 0}, SectionCase{3, 0}, SectionCase{2, 7},
                                           SectionCase{1, 1}),
                         [](const auto& p) {
                           return "Sections" + std::to_string(p.param.sections) + "Trailing" +
                                  std::to_string(p.param.trailing);
                         });

// A phone that asks for more than is left of the section (a block size
// larger than the section) would get the next section's header as data.
TEST_F(NorModeTest, BlockBeyondTheSectionIsRefusedBeforeAnyOfItGoesOut) {
  const SectionFile file = MakeSectionFile(2, 0);
  const std::string path = WriteFile(file.bytes);
  const SectionHeader& first = file.headers[0];
  phone_.ExpectFrame(FC_NorProgram, first.address, first.length);
  NorBlock(phone_, Slice(file.data[0], 0, 512));
  phone_.ReplyWord(first.length);  // only first.length - 512 bytes are left
  phone_.Start();
  EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, SECTION_MARKER_A, 0, Recorder()),
            RC_INVALID_VALUE);
  StopPhone();
  EXPECT_EQ(phone_.Received().size(), 16u + 512u + 1u);
}

TEST_F(NorModeTest, SectionFileWithoutCompleteHeaderSendsNothingAndFails) {
  for (size_t length : {0u, 5u, 7u}) {
    SCOPED_TRACE(length);
    const std::string path = WriteFile(Pattern(length));
    EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, SECTION_MARKER_A, 0, Recorder()),
              RC_FILE_READ_ERROR);
  }
  phone_.Start();
  StopPhone();
  EXPECT_TRUE(phone_.Received().empty());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(NorModeTest, ResendRepeatsTheSameFileBytesEveryTime) {
  const auto data = Pattern(2048);
  const std::string path = WriteFile(data);
  const uint32_t address = 0x40000;
  const auto first = Slice(data, 0, 1024);

  phone_.ExpectFrame(FC_NorProgram, address, 2048);
  NorBlock(phone_, first, FP_Resend);
  NorBlock(phone_, first, FP_Resend);
  NorBlock(phone_, first, FP_Resend);
  // The phone may ask again with a different size: the file was stepped back,
  // so the block starts at the same byte.
  NorBlock(phone_, Slice(data, 0, 512), FP_Resend);
  NorBlock(phone_, first);
  NorBlock(phone_, Slice(data, 1024, 1024));
  NorSectionEnd(phone_);
  phone_.Start();

  EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, address, 2048, Recorder()), RC_OK);
  StopPhone();

  // Every resend reports code 3, and the address of the next block is the
  // same again.
  std::vector<uint32_t> blockAddresses;
  int resends = 0;
  for (const auto& call : calls_) {
    if (call.IsBlock()) blockAddresses.push_back(call.address);
    if (call.Is(ProgressStatus::Resend)) ++resends;
  }
  EXPECT_EQ(resends, 4);
  EXPECT_EQ(blockAddresses,
            (std::vector<uint32_t>{address, address, address, address, address, address + 1024}));
}

struct NorStatusCase {
  uint8_t status;
  ResultCode result;
  ProgressStatus progressCode;
};

class NorStatusTest : public TransferTest, public ::testing::WithParamInterface<NorStatusCase> {};

TEST_P(NorStatusTest, PhoneAnswerEndsTransfer) {
  const NorStatusCase c = GetParam();
  const auto data = Pattern(1024);
  const std::string path = WriteFile(data);
  phone_.ExpectFrame(FC_NorProgram, 0x20000, 1024);
  NorBlock(phone_, data, c.status);
  phone_.Start();

  EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, 0x20000, 1024, Recorder()), c.result);
  StopPhone();
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back(), ProgressCall::Of(c.progressCode));
  EXPECT_EQ(phone_.Received().size(), 16u + 1024u + 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NorStatusTest,
    ::testing::Values(
        NorStatusCase{FP_Failed, RC_INTERNAL_ERROR, ProgressStatus::PhoneFailed},
        // Address and size complaints are not part of the NOR dialogue.
        NorStatusCase{FP_AddrWrong, RC_INTERNAL_ERROR, ProgressStatus::UnexpectedByte},
        NorStatusCase{FP_Finished, RC_INTERNAL_ERROR, ProgressStatus::UnexpectedByte}),
    [](const auto& p) { return "Answer" + HexName(p.param.status); });

TEST_F(NorModeTest, SilentPhoneReportsNoAnswer) {
  const std::string path = WriteFile(Pattern(100));
  phone_.ExpectFrame(FC_NorProgram, 0x20000, 100);
  phone_.Start();
  EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, 0x20000, 100, Recorder()), RC_NO_RESPONSE);
  StopPhone();
  EXPECT_EQ(calls_.back(), ProgressCall::Of(ProgressStatus::NoAnswer));
}

struct NorRequestCase {
  size_t fileSize;
  uint32_t requested;
  ResultCode result;
};

class NorRequestTest : public TransferTest, public ::testing::WithParamInterface<NorRequestCase> {};

// A block the host cannot hold, or the file cannot fill, is refused before
// any of it goes out.
TEST_P(NorRequestTest, BlockRequestBeyondBufferOrFileIsRefused) {
  const NorRequestCase c = GetParam();
  const auto data = Pattern(c.fileSize);
  const std::string path = WriteFile(data);
  const auto length = static_cast<uint32_t>(c.fileSize);
  phone_.ExpectFrame(FC_NorProgram, 0, length).ReplyWord(c.requested);
  if (c.result == RC_OK) {
    phone_.Expect(Slice(data, 0, c.requested)).Expect({Sum(Slice(data, 0, c.requested))});
    phone_.Reply({FP_SectorOK});
    NorSectionEnd(phone_);
  }
  phone_.Start();

  EXPECT_EQ(NorProgramFile(LINK_USB, link_, path, 0, length, Recorder()), c.result);
  StopPhone();
  const size_t expectedBytes = 16u + (c.result == RC_OK ? c.requested + 1u : 0u);
  EXPECT_EQ(phone_.Received().size(), expectedBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, NorRequestTest,
    ::testing::Values(NorRequestCase{100, 200, RC_FILE_READ_ERROR},
                      NorRequestCase{NOR_BLOCK_BUFFER_SIZE + 16, NOR_BLOCK_BUFFER_SIZE + 1,
                                     RC_INVALID_VALUE},
                      NorRequestCase{NOR_BLOCK_BUFFER_SIZE, NOR_BLOCK_BUFFER_SIZE, RC_OK}),
    [](const auto& p) {
      return "File" + HexName(static_cast<uint32_t>(p.param.fileSize)) + "Asked" +
             HexName(p.param.requested);
    });

TEST_F(NorModeTest, MissingFileIsAnOpenError) {
  EXPECT_EQ(NorProgramFile(LINK_USB, link_, "/nonexistent/qnv/image.bin", 0, 10, Recorder()),
            RC_FILE_OPEN_ERROR);
}

}  // namespace
}  // namespace qnv::test
