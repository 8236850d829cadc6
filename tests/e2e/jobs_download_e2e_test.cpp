#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "items/file_info.h"
#include "items/unit_counts.h"
#include "link/transfer.h"
#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

// One single DOWNLOAD row: its files, and where the phone must hold them.
struct ItemCase {
  const char* name;
  int choice;
  uint8_t item;
  bool nand;
  // Chooses the row's files (and the manual address) in the context.
  std::function<void(JobsE2e&, JobContext&)> choose;
  // Flash ranges the row must have written: address and expected bytes.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected;
};

class ItemDownloads : public JobsE2e,
                      public ::testing::WithParamInterface<std::tuple<bool, int>> {};

std::vector<ItemCase> SingleItems() {
  const auto imgA = JobsE2e::Pattern(3000, 1);
  const auto imgB = JobsE2e::Pattern(700, 2);
  const auto cal = JobsE2e::Pattern(500, 3);
  const auto norManual = JobsE2e::Pattern(5000, 4);
  const auto rsrc1 = JobsE2e::Pattern(3000, 5);
  const auto rsrc2 = JobsE2e::Pattern(2000, 6);
  const auto nandManual = JobsE2e::Pattern(3000, 7);
  // NOR items first, then NAND: over UART the NAND rows find the NOR driver
  // running and change it.
  return {
      {"image set",
       ItemInfo(ItemKey::ImageSet).choice,
       ItemInfo(ItemKey::ImageSet).code,
       false,
       [=](JobsE2e& t, JobContext& c) {
         c.paths[ItemKey::ImageSet] =
             t.WriteFile("set.img", JobsE2e::SectionFile({{0x20000, imgA}, {0x60000, imgB}}));
       },
       {{0x20000, imgA}, {0x60000, imgB}}},
      {"calibration set",
       ItemInfo(ItemKey::Calset).choice,
       ItemInfo(ItemKey::Calset).code,
       false,
       [=](JobsE2e& t, JobContext& c) {
         c.paths[ItemKey::Calset] =
             t.WriteFile("cal.img", JobsE2e::SectionFile({{0x1F40000, cal}}));
       },
       {{0x1F40000, cal}}},
      {"manual NOR",
       ItemInfo(ItemKey::ManualNor).choice,
       ItemInfo(ItemKey::ManualNor).code,
       false,
       [=](JobsE2e& t, JobContext& c) {
         c.paths[ItemKey::ManualNor] = t.WriteFile("nor.img", norManual);
         c.manualStartAddress = 0x123456;  // rounds to its block, 0x120000
       },
       {{0x120000, norManual}}},
      {"Rsrc1",
       ItemInfo(ItemKey::Rsrc1).choice,
       ItemInfo(ItemKey::Rsrc1).code,
       true,
       [=](JobsE2e& t, JobContext& c) { c.paths[ItemKey::Rsrc1] = t.WriteFile("r.rc1", rsrc1); },
       {{0x50000, rsrc1}}},
      {"Rsrc2",
       ItemInfo(ItemKey::Rsrc2).choice,
       ItemInfo(ItemKey::Rsrc2).code,
       true,
       [=](JobsE2e& t, JobContext& c) { c.paths[ItemKey::Rsrc2] = t.WriteFile("r.rc2", rsrc2); },
       {{0xB10000, rsrc2}}},
      {"manual NAND",
       ItemInfo(ItemKey::ManualNand).choice,
       ItemInfo(ItemKey::ManualNand).code,
       true,
       [=](JobsE2e& t, JobContext& c) {
         c.paths[ItemKey::ManualNand] = t.WriteFile("nand.img", nandManual);
         c.manualStartAddress = 0x1501234;  // rounds to 0x1500000
       },
       {{0x1500000, nandManual}}},
  };
}

// Every single item over one cable at one speed, one connect for all of
// them, as an operator would: each lands in the phone's flash.
TEST_P(ItemDownloads, EveryItemReachesTheFlash) {
  const auto [usb, speedIndex] = GetParam();
  sim::SimOptions options;
  options.cable = usb ? sim::Cable::Usb : sim::Cable::Uart;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, usb, speedIndex)) << view_.LogText();
  const bool fast = speedIndex == 2;

  size_t norDrivers = 0;
  size_t nandDrivers = 0;
  for (const ItemCase& c : SingleItems()) {
    SCOPED_TRACE(c.name);
    view_.Clear();
    phone->Log().Clear();
    c.choose(*this, ctx_);
    EXPECT_TRUE(Download(c.choice).Succeeded());
    // The phone has read every byte of the job once it saw the port close;
    // on a busy machine that can be well after the job ended.
    ASSERT_TRUE(phone.WaitUntilClosed());

    EXPECT_EQ(ctx_.downloadItem.load(), c.item);
    EXPECT_TRUE(view_.HasLog("  Completed", LOG_BLUE));
    ASSERT_FALSE(view_.Messages().empty());
    EXPECT_EQ(view_.Messages().back(),
              (RecordingView::Message{"Download Finished", "  NOTICE  ", false}));
    EXPECT_EQ(view_.States().back(), "idle");
    if (::testing::Test::HasFailure() || getenv("QNV_SHOW_LOG") != nullptr) {
      std::cerr << view_.LogText() << "\n";
    }
    for (const auto& [address, bytes] : c.expected) {
      const auto flash = c.nand ? phone->ReadNand(address, static_cast<uint32_t>(bytes.size()))
                                : phone->ReadNor(address, static_cast<uint32_t>(bytes.size()));
      EXPECT_TRUE(flash == bytes) << "flash differs at 0x" << std::hex << address;
    }

    // The speed switch: over UART always announced to the phone, switched
    // and put back only when a faster speed was chosen; over USB never.
    // The frame that puts the speed back gets no answer: the job may end
    // before a busy machine lets the phone read it.
    if (!usb && fast) {
      EXPECT_TRUE(phone->WaitFor(
          [](const sim::EventLog& log) {
            return log.Count("frame", "FC_SetBaudRate 0x88 0x0") > 0;
          },
          30000));
    }
    const size_t raise =
        phone->Log().Count("frame", fast ? "FC_SetBaudRate 0x8B 0x1" : "FC_SetBaudRate 0x88 0x1");
    const size_t back = phone->Log().Count("frame", "FC_SetBaudRate 0x88 0x0");
    if (usb) {
      EXPECT_EQ(phone->Log().Count("frame", "FC_SetBaudRate"), 0u);
    } else {
      EXPECT_EQ(raise, 1u);
      EXPECT_EQ(back, fast ? 1u : 0u);
      EXPECT_EQ(phone->Log().Count("speed", "921600 bit/s"), fast ? 1u : 0u);
    }
    EXPECT_EQ(view_.HasLog("\n    Set Target Phone BaudRate\t\t> > > ", RecordingView::kPlain),
              !usb && fast);

    // The date goes to the phone after an image set only, after its last
    // section.
    const auto frames = phone.Events("frame");
    const size_t dates = phone->Log().Count("frame", "FC_SetDate");
    if (c.item == ItemInfo(ItemKey::ImageSet).code) {
      ASSERT_EQ(dates, 1u);
      EXPECT_EQ(phone->Date(), DateText());
      auto date = std::find_if(frames.begin(), frames.end(),
                               [](const std::string& f) { return f.rfind("FC_SetDate", 0) == 0; });
      EXPECT_TRUE(std::none_of(date, frames.end(), [](const std::string& f) {
        return f.rfind("FC_NorProgram", 0) == 0;
      }));
    } else {
      EXPECT_EQ(dates, 0u);
    }
    norDrivers += phone->Log().Count("image", "NOR driver runs");
    nandDrivers += phone->Log().Count("image", "NAND driver runs");
  }

  // Over UART each driver went to the phone once: NOR for the first NOR
  // row, NAND (after the driver change) for the first NAND row.
  EXPECT_EQ(norDrivers, usb ? 0u : 1u);
  EXPECT_EQ(nandDrivers, usb ? 0u : 1u);
  if (!usb) {
    EXPECT_EQ(ctx_.driverState.load(), DRIVER_NAND);
  }
}

INSTANTIATE_TEST_SUITE_P(CableAndSpeed, ItemDownloads,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 2)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param) ? "Usb" : "Uart") +
                                  (std::get<1>(param.param) == 2 ? "921K" : "115K");
                         });

// Over USB the phone's port has no line speed of its own: a paced phone
// takes and sends bytes at the speed the tool set on its side, the one the
// tool counts its bytes in flight by. With short pauses the tool's waits
// then still end after the phone's answers: no late echo is read as a
// status byte (at 115,200 bit/s the phone would take the last 12 KB of a
// block about a second after the tool's model says they arrived, longer
// than the echo wait at this time scale).
TEST_F(JobsE2e, PacedUsbPhoneMovesBytesAtTheToolsSpeed) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  options.pacing = true;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 2));
  const auto rsrc1 = Pattern(0x40000, 71);  // two blocks of 128 KiB
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("paced.rc1", rsrc1);
  const JobResult result = Download(ItemInfo(ItemKey::Rsrc1).choice);
  EXPECT_TRUE(result.Succeeded()) << JobStepName(result.failedStep);
  EXPECT_FALSE(view_.HasLog(" Invalid ACK received\n", LOG_RED));
  EXPECT_TRUE(phone->ReadNand(ItemInfo(ItemKey::Rsrc1).address,
                              static_cast<uint32_t>(rsrc1.size())) == rsrc1);
}

}  // namespace
}  // namespace qnv::test
