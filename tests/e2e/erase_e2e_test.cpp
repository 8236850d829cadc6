#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "presses/erase_operations.h"
#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

using Press = PressResult (*)(JobContext&, JobRunner&);

// A flash range of the test pattern and whether the job must erase it.
struct Range {
  bool nand;
  uint32_t address;
  uint32_t length;
  bool erased;
};

// One erase or format button: what the phone must receive, what the flash
// looks like afterwards and how the window ends.
struct EraseCase {
  const char* name;
  Press press;
  const char* question;  // caption of the warning it asks
  std::vector<std::string> commandFrames;
  std::vector<RecordingView::Message> boxes;
  const char* endState;
  uint8_t driverAfter;
  bool norDriver;  // the flash driver it needs over the cable
  std::vector<Range> ranges;
};

// Readable parameter names in failure messages.
void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<Range> kUntouched = {
    {false, 0x0, 0x20000, false},
    {false, 0x1E80000, 0x40000, false},
    {true, 0x0, 0x40000, false},
    {true, 0x1FC0000, 0x40000, false},
};

std::vector<EraseCase> EraseCases() {
  return {
      {"NandErase",
       PressNandErase,
       "WARNING!!!!!!!!",
       {"FC_NandEraseAll 0x0 0x0"},
       {{"All Erase complete", "NOTICE", false}},
       "idle",
       DRIVER_NAND,
       false,
       {{false, 0x0, 0x20000, false},
        {false, 0x1E80000, 0x40000, false},
        {true, 0x0, 0x40000, true},
        {true, 0x1FC0000, 0x40000, true}}},
      {"BootloaderErase",
       PressBootloaderErase,
       "WARNING!!!!!!!!",
       {"FC_NorErase 0x0 0x10000", "FC_Reboot 0x0 0x0"},
       {{"All Erase complete", "NOTICE", false}},
       "disconnected",
       DRIVER_NONE,  // the restart ended the driver
       true,
       {{false, 0x0, 0x10000, true},
        {false, 0x10000, 0x10000, false},
        {false, 0x1E80000, 0x40000, false},
        {true, 0x0, 0x40000, false}}},
      {"NorHvzErase",
       PressNorAllSectorsErase,
       "WARNING!!!!!!!!",
       {"FC_NorErase 0x1E90000 0x20000", "FC_Reboot 0x0 0x0"},
       {{"HVZ Format complete", "NOTICE", false}},
       "disconnected",
       DRIVER_NONE,  // the restart ended the driver
       true,
       {{false, 0x0, 0x20000, false},
        {false, 0x1E80000, 0x10000, false},
        {false, 0x1E90000, 0x20000, true},
        {false, 0x1EB0000, 0x10000, false},
        {true, 0x0, 0x40000, false}}},
      {"HvzFormat",
       PressHvzFormat,
       "WARNING!!!",
       {"FC_HvzFormatSetting 0xE00000 0x20000"},
       {{"HVZ All Erased. Turn On/Off", "  NOTICE  ", false}},
       "idle",
       DRIVER_NAND,
       false,
       kUntouched},
      {"RkdFormat",
       PressRkdFormat,
       "WARNING!!!",
       {"FC_RkdFormatSetting 0x0 0x0"},
       {{"RKD All Erased. Turn On/Off", "  NOTICE  ", false}},
       "idle",
       DRIVER_NAND,
       false,
       kUntouched},
  };
}

// The frames of the job's own commands (no speed or flash-id frames).
std::vector<std::string> CommandFrames(const SimPhone& phone) {
  std::vector<std::string> frames;
  for (const std::string& f : phone.Events("frame")) {
    if (f.rfind("FC_SetBaudRate", 0) == 0 || f.rfind("FC_NorFlashId", 0) == 0 ||
        f.rfind("FC_NandFlashId", 0) == 0) {
      continue;
    }
    frames.push_back(f);
  }
  return frames;
}

class EraseButtons : public JobsE2e,
                     public ::testing::WithParamInterface<std::tuple<bool, EraseCase>> {
 protected:
  void Fill(SimPhone& phone, const Range& r) {
    const auto bytes = Pattern(r.length, static_cast<uint8_t>(r.address >> 16));
    if (r.nand) {
      phone->WriteNand(r.address, bytes);
    } else {
      phone->WriteNor(r.address, bytes);
    }
  }
  void ExpectRange(SimPhone& phone, const Range& r) {
    const auto now =
        r.nand ? phone->ReadNand(r.address, r.length) : phone->ReadNor(r.address, r.length);
    const auto expected = r.erased ? std::vector<uint8_t>(r.length, 0xFF)
                                   : Pattern(r.length, static_cast<uint8_t>(r.address >> 16));
    EXPECT_TRUE(now == expected) << (r.nand ? "NAND" : "NOR") << " 0x" << std::hex << r.address
                                 << (r.erased ? " not erased" : " changed");
  }
};

// Each button sends exactly its command (and the restart after a NOR area
// erase), erases its area and nothing else, shows its box and leaves the
// window in its state.
TEST_P(EraseButtons, SendsItsCommandAndErasesOnlyItsArea) {
  const auto& [usb, c] = GetParam();
  sim::SimOptions options;
  options.cable = usb ? sim::Cable::Usb : sim::Cable::Uart;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, usb, 2));
  for (const Range& r : c.ranges) Fill(phone, r);
  view_.Clear();
  phone->Log().Clear();

  ASSERT_EQ(c.press(ctx_, runner_), PressResult::Started);
  runner_.Wait();
  EXPECT_TRUE(runner_.LastResult().Succeeded());
  // The erase frame and the restart get no answer: the job may end before
  // a busy machine lets the phone read them.
  EXPECT_TRUE(phone->WaitFor(
      [&](const sim::EventLog&) { return CommandFrames(phone).size() >= c.commandFrames.size(); },
      30000));

  EXPECT_EQ(CommandFrames(phone), c.commandFrames);
  for (const Range& r : c.ranges) ExpectRange(phone, r);
  ASSERT_EQ(view_.Questions().size(), 1u);
  EXPECT_EQ(view_.Questions()[0].caption, c.question);
  EXPECT_EQ(view_.Messages(), c.boxes);
  EXPECT_EQ(view_.States().back(), c.endState);
  EXPECT_TRUE(AppMessages().empty());
  EXPECT_EQ(ctx_.driverState.load(), c.driverAfter);
  // Over USB the loader does everything: no driver, no speed command.
  EXPECT_EQ(phone->Log().Count("frame", "FC_SetBaudRate"), usb ? 0u : 2u);
  EXPECT_EQ(phone->Log().Count("image", c.norDriver ? "NOR driver runs" : "NAND driver runs"),
            usb ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(CableAndButton, EraseButtons,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(EraseCases())),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param) ? "Usb" : "Uart") +
                                  std::get<1>(param.param).name;
                         });

// "Cancel" in each warning: nothing reaches the phone, no port is opened.
TEST_F(JobsE2e, CancelInEachWarningSendsNothing) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 0));
  ASSERT_TRUE(phone.WaitUntilClosed());
  struct Declined {
    const char* name;
    Press press;
    const char* caption;
    std::vector<std::string> states;  // the window's states after the press
  };
  const Declined cases[] = {
      {"NAND Erase", PressNandErase, "WARNING!!!!!!!!", {"idle"}},
      {"Er. Bootloader", PressBootloaderErase, "WARNING!!!!!!!!", {"idle"}},
      {"NOR All Sectors Erase", PressNorAllSectorsErase, "WARNING!!!!!!!!", {"idle"}},
      {"HVZ Format", PressHvzFormat, "WARNING!!!", {"busy", "idle"}},
      {"RKD_Format", PressRkdFormat, "WARNING!!!", {"busy", "idle"}},
      {"DL. Bootloader", PressBootloaderDownload, "Warning!!!!!!!!!!!!!!!!!!!", {}},
  };
  ctx_.driverState.store(DRIVER_NOR);  // the formats would change the driver first
  view_.SetConfirmAnswer(false);
  for (const Declined& c : cases) {
    SCOPED_TRACE(c.name);
    view_.Clear();
    const size_t received = phone.Received().size();
    const auto opens = phone.OpensAndCloses();
    const PressResult pressed = c.press(ctx_, runner_);
    runner_.Wait();
    // The formats ask on the worker, the others before it starts.
    if (pressed == PressResult::Started) {
      EXPECT_EQ(runner_.LastResult().outcome, JobOutcome::Cancelled);
    } else {
      EXPECT_EQ(pressed, PressResult::Declined);
    }
    ASSERT_EQ(view_.Questions().size(), 1u);
    EXPECT_EQ(view_.Questions()[0].caption, c.caption);
    EXPECT_EQ(view_.States(), c.states);
    EXPECT_TRUE(view_.LogText().empty());
    EXPECT_EQ(phone.Received().size(), received);
    EXPECT_EQ(phone.OpensAndCloses(), opens);
  }
  EXPECT_EQ(ctx_.driverState.load(), DRIVER_NOR);
}

// After a whole-phone job the erase buttons do not ask; after an erase the
// next one asks again.
TEST_F(JobsE2e, EraseAfterAWholePhoneJobDoesNotAsk) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 0));
  ctx_.downloadItem.store(ITEM_ALL_IMAGES);
  view_.Clear();
  ASSERT_EQ(PressNandErase(ctx_, runner_), PressResult::Started);
  runner_.Wait();
  EXPECT_TRUE(view_.Questions().empty());
  EXPECT_EQ(ctx_.downloadItem.load(), ITEM_NAND_ERASE);

  view_.Clear();
  view_.SetConfirmAnswer(false);
  EXPECT_EQ(PressNandErase(ctx_, runner_), PressResult::Declined);
  EXPECT_EQ(view_.Questions().size(), 1u);
}

// A format whose link cannot be opened still tells the operator to restart
// the phone.
TEST_F(JobsE2e, FailedFormatStillShowsItsBox) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 0));
  ctx_.portNameOverride = (dir_ / "gone").string();
  view_.Clear();
  ASSERT_EQ(PressHvzFormat(ctx_, runner_), PressResult::Started);
  runner_.Wait();
  const JobResult result = runner_.LastResult();
  EXPECT_EQ(result.outcome, JobOutcome::Failed);
  EXPECT_EQ(std::string(JobStepName(result.failedStep)), "HVZ Format");
  EXPECT_TRUE(view_.HasLog("FAIL", LOG_RED));
  EXPECT_EQ(
      view_.Messages(),
      (std::vector<RecordingView::Message>{{"HVZ All Erased. Turn On/Off", "  NOTICE  ", false}}));
  EXPECT_EQ(view_.States().back(), "idle");
}

// "Check Bad block " changes the driver and gives the window back.
TEST_F(JobsE2e, CheckBadBlockLeavesTheWindowIdle) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 0));
  ctx_.driverState.store(DRIVER_NOR);
  view_.Clear();
  ASSERT_EQ(PressCheckBadBlock(ctx_, runner_), PressResult::Started);
  runner_.Wait();
  EXPECT_TRUE(runner_.LastResult().Succeeded());
  EXPECT_TRUE(view_.HasLog("\n   * Reconnecting (Flash Driver Change)", LOG_RED));
  EXPECT_EQ(ctx_.driverState.load(), DRIVER_NONE);
  EXPECT_EQ(view_.States().front(), "busy");
  EXPECT_EQ(view_.States().back(), "idle");
}

}  // namespace
}  // namespace qnv::test
