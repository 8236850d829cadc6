/*
 * Runs whole DOWNLOAD and START jobs against a simulated phone that is given faults or edge cases,
 * then checks the job result, the recording view and the phone's flash. Each test builds a
 * SimPhone from SimOptions, connects with the fixture's Connect and presses DOWNLOAD through
 * Download or StartDownload. The fixture's ctx_, view_ and runner_ live for the whole test, so
 * view_.Clear() comes before each phase whose log, boxes and states are checked. Tests that need
 * finer timing lower the fixture's 0.05 time scale themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/result_code.h"
#include "platform/serial_port.h"
#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

using JobFaults = JobsE2e;

// A NOR image set and a NAND resource image on a phone with one fault.
struct FaultCase {
  const char* name;
  bool nand;
  bool usb;
  sim::FaultOptions faults;
  // Picks which group of checks applies: flash contents and the finish notice, or the failure box,
  // red log lines and closing elapsed-time line.
  bool succeeds;
  ResultCode failure;  // shown in the box when the step fails
};

// Both refused cases fail, with a code that depends on the cable and flash kind. A resent block or
// a single wrong checksum echo is recovered, and the job still succeeds.
TEST_F(JobFaults, FailingOrResentBlocks) {
  sim::FaultOptions fail;
  fail.failAtBlock = 1;
  sim::FaultOptions resend;
  resend.resendAtBlock = 1;
  sim::FaultOptions wrongEcho;
  wrongEcho.wrongEchoAtBlock = 1;
  const FaultCase cases[] = {
      {"NOR block refused", false, true, fail, false, RC_INTERNAL_ERROR},
      {"NAND block refused over UART", true, false, fail, false, RC_SYNC_ERROR},
      {"NOR block resent", false, false, resend, true, RC_OK},
      {"NAND block resent", true, true, resend, true, RC_OK},
      {"NAND checksum echo wrong once", true, true, wrongEcho, true, RC_OK},
  };
  // Three blocks of 0x8000: the fault hits the middle one.
  const auto data = Pattern(0x8000 * 2 + 100, 9);
  // Each case gets a new phone with 0x8000-byte program blocks. The 0x8000 * 2 + 100 = 65636 bytes
  // then fill blocks 0 and 1 and leave 100 bytes for block 2, so block 1, the faulted one, sits in
  // the middle.
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions options;
    options.cable = c.usb ? sim::Cable::Usb : sim::Cable::Uart;
    options.usbAppearMs = 300;
    options.programBlockSize = 0x8000;
    options.faults = c.faults;
    SimPhone phone(options);
    ASSERT_TRUE(phone.Start());
    view_.Clear();
    // ctx_ still holds the previous case's driver state, but each new phone starts with no driver,
    // so the state is reset before connecting.
    ctx_.driverState = DRIVER_NONE;
    ASSERT_TRUE(Connect(phone, c.usb, 2));

    // Clears the connect's output so only the download's log, boxes and states are checked.
    view_.Clear();
    JobResult result;
    if (c.nand) {
      ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", data);
      result = Download(ItemInfo(ItemKey::Rsrc1).choice);
    } else {
      // The image set is a section file with one section at 0x20000, while Rsrc1 is a raw file.
      // These are the two addresses read back below.
      ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, data}}));
      result = Download(ItemInfo(ItemKey::ImageSet).choice);
    }
    EXPECT_EQ(result.outcome, c.succeeds ? JobOutcome::Succeeded : JobOutcome::Failed);
    // A successful case expects RC_OK.
    EXPECT_EQ(result.code, c.failure);
    const uint32_t address = c.nand ? 0x50000 : 0x20000;
    const auto flash = c.nand ? phone->ReadNand(address, static_cast<uint32_t>(data.size()))
                              : phone->ReadNor(address, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(view_.States().back(), "idle");
    if (c.succeeds) {
      EXPECT_TRUE(flash == data);
      EXPECT_TRUE(view_.HasLog("  Completed", LOG_BLUE));
      EXPECT_EQ(view_.Messages().back(),
                (RecordingView::Message{"Download Finished", "  NOTICE  ", false}));
      if (c.faults.resendAtBlock >= 0) {
        EXPECT_TRUE(view_.HasLog(" Fail -> Resend data\n", LOG_RED));
      }
    } else {
      EXPECT_TRUE(view_.HasLog("  Failed", LOG_RED));
      // Both refused cases show the image-set wording in the box, even the NAND Rsrc1 one.
      EXPECT_EQ(AppMessages(),
                (std::vector<std::string>{std::string("Error flashing image set : ") +
                                          ResultCodeText(c.failure) + "\n"}));
      EXPECT_TRUE(view_.HasLog(" Sync error\n", LOG_RED));
      EXPECT_EQ(phone->Log().Count("frame", "FC_SetDate"), 0u);  // no date after a failed image set
      // The failed step still closes with its elapsed time and no notice.
      const auto log = view_.Log();
      ASSERT_FALSE(log.empty());
      // find() == 0 means the last log line starts with the prefix. The NAND prefix has one
      // leading space and the NOR prefix has two.
      EXPECT_EQ(log.back().text.find(c.nand ? " ( Elapsed Time : " : "  ( Elapsed Time : "), 0u);
      for (const auto& m : view_.Messages()) EXPECT_NE(m.text, "Download Finished");
    }
  }
}

TEST_F(JobFaults, MillionByteImageSetCountsEightUnits) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 2));
  // The data is 8 bytes short of 1,000,000, so the written file, section header included, comes to
  // the 1000000 bytes shown in the size field.
  const auto data = Pattern(1000000 - 8, 11);
  ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, data}}));
  view_.Clear();
  Download(ItemInfo(ItemKey::ImageSet).choice);
  // Eight units, each position being k * 100 / 8 truncated: 1 gives 12, 3 gives 37, 8 gives 100.
  EXPECT_EQ(view_.ProgressPositions(), (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
  EXPECT_EQ(view_.FieldText(ViewField::UnitCounter), " 8 / 8 ");
  EXPECT_EQ(view_.FieldText(ViewField::FileSize), "1000000 bytes");
  EXPECT_EQ(view_.FieldText(ViewField::FileName), "set.img");
  EXPECT_TRUE(phone->ReadNor(0x20000, static_cast<uint32_t>(data.size())) == data);
}

// Checks that the spare bytes are dropped and the data is written raw from 0x970000. The length in
// the single program frame is 329 * 0x20000 = 0x2920000.
TEST_F(JobFaults, EntireFlashGoesToItsRawAddress) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 2));
  // 329 blocks of 128 KiB data, each followed by 4 KiB spare bytes.
  constexpr uint32_t kBlocks = 329;
  std::vector<uint8_t> file = Pattern(ENTIRE_FLASH_FILE_SIZE, 13);
  std::vector<uint8_t> data;
  data.reserve(kBlocks * 0x20000u);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    // Block b's data starts at b * (0x20000 + 4096) in the file. The loop copies its 0x20000 data
    // bytes and skips the 4096 spare bytes after them.
    const auto start = file.begin() + static_cast<long>(b) * (0x20000 + 4096);
    data.insert(data.end(), start, start + 0x20000);
  }
  ctx_.paths[ItemKey::EntireFlash] = WriteFile("flash.dmp", file);
  file.clear();
  phone->Log().SetKeepBytes(false);  // 44 MB of byte events would only slow the phone
  platform::SetTimeScale(0.01);      // 43,000 pieces, each with its short waits
  view_.Clear();
  Download(ItemInfo(ItemKey::EntireFlash).choice);
  EXPECT_TRUE(view_.HasLog("  Completed", LOG_BLUE));
  EXPECT_EQ(phone->Log().Count("frame", "FC_NandProgram 0x970000 0x2920000"), 1u);
  EXPECT_TRUE(phone->ReadNand(0x970000, static_cast<uint32_t>(data.size())) == data);
}

// Cancel in the middle of a UART transfer: the job ends at once, nothing is
// logged or sent after the CANCELED lines, and the port opens again at once.
TEST_F(JobFaults, CancelMidTransfer) {
  sim::SimOptions options;
  // 0x400-byte blocks make the 200-block transfer long enough to be caught in the middle.
  options.programBlockSize = 0x400;  // many small blocks, each with its pauses
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 0));
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", Pattern(0x400 * 200, 15));
  ctx_.downloadChoice = ItemInfo(ItemKey::Rsrc1).choice;
  view_.Clear();
  ASSERT_EQ(StartDownload(ctx_, runner_), PressResult::Started);
  // Waits for three logged 1024-byte pieces, so the cancel lands while blocks are still moving.
  ASSERT_TRUE(view_.WaitFor(
      [](const std::vector<std::string>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                 return call.find("Download   1024 bytes") != std::string::npos;
               }) >= 3;
      },
      60000));

  const auto before = std::chrono::steady_clock::now();
  // Cancelling must return within five seconds with the runner already stopped.
  CancelJob(ctx_, runner_);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(runner_.IsRunning());

  // The port is free again at once.
  platform::SerialPort port;
  std::string error;
  EXPECT_TRUE(port.Open(phone.PortPath(), &error)) << error;
  port.Close();

  // What was written before the cancel may reach the phone a little later
  // on a busy machine: count once the phone has read it all.
  size_t received = phone.Received().size();
  // Stops polling after five quiet 100 ms rounds in a row, or after 100 rounds in all. The final
  // 300 ms sleep then shows that nothing more was sent.
  for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 100; ++rounds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = phone.Received().size();
    quiet = now == received ? quiet + 1 : 0;
    received = now;
  }
  // This is the form the CANCELED line takes in view_.Calls(), which CallsAfterLast looks for. The
  // calls after it must be only a progress reset, a blank log and the disconnected state.
  const std::string canceled = "log4:  CANCELED\n\n  Turn Off the target phone!!!!!\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(phone.Received().size(), received);  // nothing more went to the phone
  EXPECT_EQ(view_.CountLog("  CANCELED\n\n  Turn Off the target phone!!!!!\n", LOG_RED), 2u);
  EXPECT_EQ(CallsAfterLast(canceled),
            (std::vector<std::string>{"progress:0", "log5: ", "state:disconnected"}));
  // After a cancel, no driver is known and the link counts as disconnected, so START is needed
  // again.
  EXPECT_EQ(ctx_.driverState.load(), DRIVER_NONE);
  EXPECT_FALSE(ctx_.connected.load());
  EXPECT_FALSE(view_.HasLog("  Completed", LOG_BLUE));
  EXPECT_FALSE(view_.HasLog("  Failed", LOG_RED));
}

TEST_F(JobFaults, ConnectFailuresShowTheirBox) {
  // A phone that never sends its boot signal: time-out box, disconnected.
  sim::SimOptions options;
  // With noise only and zero noise bytes, the phone sends nothing at all, so the connect times
  // out.
  options.faults.noiseOnly = true;
  options.faults.noiseBytes = 0;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  EXPECT_FALSE(Connect(phone, false, 0));
  ASSERT_FALSE(view_.Messages().empty());
  EXPECT_EQ(view_.Messages().back().caption, "Failure");
  EXPECT_EQ(view_.States().back(), "disconnected");

  // No comm type chosen: refused before any job starts.
  view_.Clear();
  // With no cable chosen, StartConnect refuses before any job runs, yet the window still passes
  // through busy before settling on disconnected.
  ctx_.cable = Cable::None;
  EXPECT_EQ(StartConnect(ctx_, runner_), PressResult::Refused);
  EXPECT_FALSE(runner_.IsRunning());
  EXPECT_EQ(view_.Messages(),
            (std::vector<RecordingView::Message>{
                {"Select a comm type by USB or by UART.\r\nTry again!!", "Failure", false}}));
  EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "disconnected"}));
}

TEST_F(JobFaults, FileSystemItemHandsItsOpenLinkToThePopulation) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 2));
  // Both the population image and the FileSystem item point to the same 0x10001-byte file, which
  // the size field shows as 65537 bytes.
  ctx_.populationImagePath = ctx_.paths[ItemKey::FileSystem] =
      WriteFile("fs.hvz", Pattern(0x10001, 17));

  bool linkWasOpen = false;
  for (bool built : {false, true}) {
    SCOPED_TRACE(built ? "population succeeds" : "population fails");
    view_.Clear();
    // Stands in for the population step. It records whether the job passed an open link and
    // returns the case's outcome, failure first and then success.
    ctx_.populateFileSystem = [&](Session&, SerialLink& link, const FileSystemFiles&) {
      linkWasOpen = link.IsOpen();
      return built;
    };
    Download(ItemInfo(ItemKey::FileSystem).choice);
    EXPECT_TRUE(linkWasOpen);
    EXPECT_EQ(ctx_.downloadItem.load(), ItemInfo(ItemKey::FileSystem).code);
    EXPECT_EQ(view_.FieldText(ViewField::FileSize), "65537 bytes");  // as the press measured it
    if (built) {
      EXPECT_TRUE(view_.HasLog("  Completed", LOG_BLUE));
      EXPECT_EQ(view_.Messages().back(),
                (RecordingView::Message{"Download Finished", "  NOTICE  ", false}));
    } else {
      EXPECT_TRUE(view_.HasLog("  Failed", LOG_RED));
      // A false return from the population step fails the job with the image-set box and the text
      // "Error".
      EXPECT_EQ(AppMessages(), (std::vector<std::string>{"Error flashing image set : Error\n"}));
    }
    EXPECT_EQ(view_.States().back(), "idle");
  }
}

}  // namespace
}  // namespace qnv::test
