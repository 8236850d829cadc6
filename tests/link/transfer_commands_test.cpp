// The one-frame commands: frame layout on the wire, the erase waits and the
// date bytes.
#include <chrono>
#include <functional>
#include <thread>

#include "link/flash_commands.h"
#include "tests/link/transfer_fixture.h"

namespace qnv::test {
namespace {

using CommandTest = TransferTest;

TEST(CommandFrameTest, FourBigEndianWordsWithTrailer) {
  const auto bytes = CommandFrame{FC_SetBaudRate, 0x8B, 1, FRAME_TRAILER}.Encode();
  const std::array<uint8_t, 16> expected = {0xFF, 0xFF, 0x00, 0x16, 0x00, 0x00, 0x00, 0x8B,
                                            0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0xFF, 0x00};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(CommandFrame::Decode(bytes.data()),
            (CommandFrame{FC_SetBaudRate, 0x8B, 1, FRAME_TRAILER}));
}

TEST(SectionHeaderTest, WordsAreLittleEndianInFile) {
  const uint8_t raw[8] = {0x00, 0x00, 0x02, 0x00, 0x10, 0x32, 0x54, 0x00};
  EXPECT_EQ(DecodeSectionHeader(raw), (SectionHeader{0x20000, 0x543210}));
}

TEST(DateDigitsTest, MonthAndDayAreZeroPadded) {
  const auto digits = DateDigits(platform::LocalDateTime{2021, 3, 5, 14, 0, 0});
  EXPECT_EQ(std::string(digits.begin(), digits.end()), "20210305");
  const auto december = DateDigits(platform::LocalDateTime{2026, 12, 31, 0, 0, 0});
  EXPECT_EQ(std::string(december.begin(), december.end()), "20261231");
}

struct ShortFrameCase {
  const char* name;
  std::function<ResultCode(SerialLink&)> send;
  CommandFrame frame;
};

TEST_F(CommandTest, ShortCommandsPutTheirFrameOnTheWire) {
  const ShortFrameCase cases[] = {
      {"NorErase boot area",
       [](SerialLink& l) { return NorErase(l, 0); },
       {FC_NorErase, 0, 0x10000}},
      {"NorErase HVZ area",
       [](SerialLink& l) { return NorErase(l, 0x1E90000); },
       {FC_NorErase, 0x1E90000, 0x20000}},
      {"NorErase other",
       [](SerialLink& l) { return NorErase(l, 0x20000); },
       {FC_NorErase, 0x20000, 0x20000}},
      {"QueryFlashId NAND",
       [](SerialLink& l) { return QueryFlashId(l, true); },
       {FC_NandFlashId, 0, 0}},
      {"QueryFlashId NOR",
       [](SerialLink& l) { return QueryFlashId(l, false); },
       {FC_NorFlashId, 0, 0}},
      {"raise speed",
       [](SerialLink& l) { return SetTargetBaudRate(l, BAUD_921600, true); },
       {FC_SetBaudRate, BAUD_921600, 1}},
      {"back to base speed",
       [](SerialLink& l) { return SetTargetBaudRate(l, BAUD_115200, false); },
       {FC_SetBaudRate, BAUD_115200, 0}},
      {"reconnect", [](SerialLink& l) { return SendReconnect(l); }, {FC_Reconnect, 0, 0}},
      {"reboot", [](SerialLink& l) { return RebootTarget(l); }, {FC_Reboot, 0, 0}},
      {"HVZ format",
       [](SerialLink& l) { return SendHvzFormatSetting(l); },
       {FC_HvzFormatSetting, 0x00E00000, 0x00020000}},
      {"RKD format",
       [](SerialLink& l) { return SendRkdFormatSetting(l); },
       {FC_RkdFormatSetting, 0, 0}},
      {"file system",
       [](SerialLink& l) { return SendFsCommand(l, FC_HvzCreateDir); },
       {FC_HvzCreateDir, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.send(link_), RC_OK);
    const auto expected = c.frame.Encode();
    EXPECT_EQ(pty_.ReadExactly(16, 2000), std::vector<uint8_t>(expected.begin(), expected.end()));
  }
  // No command waits for or adds anything beyond its frame.
  EXPECT_TRUE(pty_.ReadExactly(1, 200).empty());
}

TEST_F(CommandTest, SendDateSendsFrameThenEightDigits) {
  const auto digits = DateDigits(platform::LocalDateTime{2021, 3, 5, 0, 0, 0});
  EXPECT_EQ(SendDate(link_, std::string_view(digits.data(), digits.size())), RC_OK);
  auto expected = FrameBytes(FC_SetDate, 0, 0);
  Append(expected, {'2', '0', '2', '1', '0', '3', '0', '5'});
  EXPECT_EQ(pty_.ReadExactly(expected.size(), 2000), expected);
  EXPECT_TRUE(pty_.ReadExactly(1, 200).empty());
}

TEST_F(CommandTest, SendDateRefusesTextThatIsNotEightCharacters) {
  EXPECT_EQ(SendDate(link_, "2021035"), RC_INVALID_ARGUMENT);
  EXPECT_EQ(SendDate(link_, std::string_view("202103050", 9)), RC_INVALID_ARGUMENT);
  EXPECT_TRUE(pty_.ReadExactly(1, 100).empty());
}

struct EraseWaitCase {
  const char* name;
  std::vector<uint8_t> phoneBytes;  // sent after the frame; 'Z' marks the first byte not consumed
};

// The erase commands skip bytes until 'F', then until 0xB9, and read nothing
// after that: the next byte is still there for the caller.
TEST_F(CommandTest, EraseWaitsForStartMarkThenEndMark) {
  const EraseWaitCase cases[] = {
      {"plain", {'F', 0xB9, 'Z'}},
      {"noise around the marks", {'a', 'b', 'F', 'c', 'd', 0xB9, 'Z'}},
      {"end mark before start mark is skipped", {0xB9, 'F', 0xB9, 'Z'}},
      {"repeated start mark", {'F', 'F', 0xB9, 'Z'}},
  };
  for (bool partial : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (partial ? " (partial)" : " (all)"));
      ScriptedPhone phone(pty_.MasterFd());
      if (partial) {
        phone.ExpectFrame(FC_NandPartialErase, 0x100000, 0x40000);
      } else {
        phone.ExpectFrame(FC_NandEraseAll, 0, 0);
      }
      phone.Reply(c.phoneBytes);
      phone.Start();
      const ResultCode rc =
          partial ? NandPartialErase(link_, 0x100000, 0x40000) : NandEraseAll(link_);
      EXPECT_EQ(rc, RC_OK);
      phone.Stop();
      EXPECT_EQ(phone.Error(), "");
      EXPECT_EQ(phone.Received().size(), 16u);
      uint8_t next = 0;
      EXPECT_EQ(ReceiveByte(link_, &next), RC_OK);
      EXPECT_EQ(next, 'Z');
    }
  }
}

// An erase whose end marks never come has not been seen to happen: the
// partial erase and the erase-all both fail with the time-out's code.
TEST_F(CommandTest, EraseWithoutEndMarksFails) {
  const EraseWaitCase cases[] = {
      {"no marks at all", {}},
      {"start mark only", {'F'}},
      {"noise only", {'a', 0xB9}},
  };
  platform::SetTimeScale(0.01);
  for (bool partial : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (partial ? " (partial)" : " (all)"));
      ScriptedPhone phone(pty_.MasterFd());
      if (partial) {
        phone.ExpectFrame(FC_NandPartialErase, 0x100000, 0x40000);
      } else {
        phone.ExpectFrame(FC_NandEraseAll, 0, 0);
      }
      phone.Reply(c.phoneBytes);
      phone.Start();
      const ResultCode rc =
          partial ? NandPartialErase(link_, 0x100000, 0x40000) : NandEraseAll(link_);
      EXPECT_EQ(rc, RC_NO_RESPONSE);
      phone.Stop();
      EXPECT_EQ(phone.Error(), "");
    }
  }
}

// A phone that never ends its erase would hold the job for a minute; Cancel
// must end the waits at once.
TEST_F(CommandTest, CancelEndsEraseWaits) {
  platform::SetTimeScale(1.0);  // full-length waits, so only the cancel can end them early
  phone_.ExpectFrame(FC_NandEraseAll, 0, 0).Reply({'x'});
  phone_.Start();
  std::thread canceller([this] {
    phone_.WaitScriptDone(20000);
    cancel_.Request();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(NandEraseAll(link_), RC_OK);  // stopped before its marks: not known to be done
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  StopPhone();
}

}  // namespace
}  // namespace qnv::test
