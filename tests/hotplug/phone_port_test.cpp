// The phone's USB port in the test bed: it appears with an "add" some time
// after the phone is switched on, under whatever name it gets, and goes with
// a "remove". START waits for it and opens it the moment it appears; a
// port that goes away in the middle of a job ends the step at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/result_code.h"
#include "link/section_image.h"
#include "platform/port_discovery.h"
#include "session/port_notices.h"
#include "tests/hotplug/phone_fixture.h"
#include "tests/support/pty_pair.h"

namespace qnv::test {
namespace {

using PhonePort = BedSession;

size_t Count(const std::vector<std::string>& calls, const std::string& needle) {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.find(needle) != std::string::npos;
  }));
}

// How the map names the phone's port.
struct Identity {
  const char* name;
  const char* tty;     // the name the port gets this time
  std::string mapped;  // COM5's entry
  bool byIdLinkInDev;  // the by-id link exists (as udev makes it)
  // The port can only have been found through its "add": nothing polled
  // could open what COM5 names.
  bool onlyByItsEvent;
};

void PrintTo(const Identity& id, std::ostream* os) {
  *os << id.name;
}

class PhonePortAppears : public BedSession, public ::testing::WithParamInterface<Identity> {};

TEST_P(PhonePortAppears, StartOpensItAndUploadsTheLoader) {
  const Identity& id = GetParam();
  DeviceBed::UsbSerial port = DeviceBed::Phone(id.tty, "1-2");
  port.byIdLinkInDev = id.byIdLinkInDev;
  MapCom5(id.mapped);
  // The port appears early in START's wait of 121 tries (about 2.4 s here).
  StartUsbPhone(port, 1500);

  const JobResult result = Connect(true);
  EXPECT_TRUE(result.Succeeded()) << view_.LogText();
  EXPECT_TRUE(view_.HasLog(" Comport Detected\n", LOG_BLUE)) << view_.LogText();
  EXPECT_FALSE(view_.HasLog("\r      USB Comport is not detected\n", LOG_RED));
  EXPECT_TRUE(view_.HasLog("Available\n\n", LOG_BLUE));
  EXPECT_EQ(phone_->StateName(), "usb-loader");
  EXPECT_EQ(watch_->Appearances(), 1);
  if (id.onlyByItsEvent) {
    EXPECT_EQ(ctx_.connectionLink.portName, "/dev/" + std::string(id.tty));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Identities, PhonePortAppears,
    ::testing::Values(
        Identity{"MappedNode", "ttyACM0", "/dev/ttyACM0", true, false},
        Identity{"ByIdName", "ttyACM0",
                 "/dev/serial/by-id/usb-QNV_QM48_USB_Download_QM48-0001-if00", true, false},
        // udev has sent the event, the link is not (yet) in /dev: polling
        // the by-id name finds nothing.
        Identity{"ByIdNameOfTheEvent", "ttyACM0",
                 "/dev/serial/by-id/usb-QNV_QM48_USB_Download_QM48-0001-if00", false, true},
        Identity{"VendorAndProductUnderAnotherName", "ttyACM1", "usb:1D6B:0104", true, false}),
    [](const ::testing::TestParamInfo<Identity>& p) { return std::string(p.param.name); });

// A phone that never comes: the same 121 tries and 24 marks as polling,
// and an adapter plugged in meanwhile is not taken for the phone.
TEST_F(PhonePort, NoPortGivesUpAfterTheSameTriesAndOtherDevicesAreLeftAlone) {
  MapCom5("usb:1d6b:0104");
  sim::SimOptions options;
  options.powerOn = sim::PowerOn::AtStart;
  options.powerOnDelayMs = 1000000;  // stays off: no USB port
  StartUsbPhone(DeviceBed::Phone("ttyACM0", "1-2"), 300, options);
  PtyPair adapter;
  ASSERT_TRUE(adapter.Ok());
  ctx_.cable = Cable::Usb;
  ctx_.speedIndex = 2;
  ASSERT_EQ(StartConnect(ctx_, runner_), PressResult::Started);
  // Once the wait is under way (the first mark), an FTDI adapter appears.
  ASSERT_TRUE(view_.WaitFor(
      [](const std::vector<std::string>& calls) {
        return std::find(calls.begin(), calls.end(), "log3:>") != calls.end();
      },
      30000));
  bed_->Add(DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01"), adapter.SlavePath());
  runner_.Wait();

  EXPECT_EQ(runner_.LastResult().outcome, JobOutcome::Failed);
  EXPECT_EQ(view_.CountLog(">", LOG_BLUE), 24u);
  EXPECT_TRUE(view_.HasLog("\r      USB Comport is not detected\n", LOG_RED));
  EXPECT_EQ(view_.Messages().back(),
            (RecordingView::Message{"USB not detected", "Failure", false}));
}

// The phone's port goes away in the middle of a transfer (the phone is
// switched off: its port is hung up, then udev's "remove"): the step ends
// at once with its box and the line that says so.
TEST_F(PhonePort, PortThatGoesAwayMidTransferEndsTheStepAtOnce) {
  // Many small blocks: at the phone's real timing each takes 50 ms.
  constexpr uint32_t kBlock = 0x400;
  MapCom5("/dev/ttyACM0");
  sim::SimOptions options;
  options.programBlockSize = kBlock;
  StartUsbPhone(DeviceBed::Phone("ttyACM0", "1-2"), 300, options);
  ASSERT_TRUE(Connect(true).Succeeded()) << view_.LogText();

  std::vector<uint8_t> data(kBlock * 256);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  uint8_t header[SECTION_HEADER_SIZE];
  EncodeSectionHeader({0x20000, static_cast<uint32_t>(data.size())}, header);
  const std::string image = bed_->Root() + "/set.img";
  {
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  ctx_.paths[ItemKey::ImageSet] = image;
  ctx_.downloadChoice = ItemInfo(ItemKey::ImageSet).choice;
  view_.Clear();
  ASSERT_EQ(StartDownload(ctx_, runner_), PressResult::Started);
  ASSERT_TRUE(view_.WaitFor(
      [](const std::vector<std::string>& calls) { return Count(calls, " checksum : ") >= 3; },
      60000));

  platform::SetTimeScale(1.0);  // an answer would now be waited for 8 s
  const std::string gone = "log4:" + PortGoneText("/dev/ttyACM0");
  const auto pulled = std::chrono::steady_clock::now();
  phone_->PowerOff();
  ASSERT_TRUE(view_.WaitFor(
      [&gone](const std::vector<std::string>& calls) {
        return std::find(calls.begin(), calls.end(), gone) != calls.end();
      },
      20000));
  const auto noticed = std::chrono::steady_clock::now() - pulled;
  runner_.Wait();
  platform::SetTimeScale(kTimeScale);
  EXPECT_LT(noticed, std::chrono::milliseconds(1000));

  EXPECT_EQ(runner_.LastResult().code, RC_COM_PORT_ERROR);
  std::vector<std::string> boxes;
  for (const auto& m : view_.Messages()) boxes.push_back(m.text);
  EXPECT_EQ(boxes, std::vector<std::string>{"Error flashing image set : COM port error\n"});
  EXPECT_FALSE(view_.HasLog("  Completed", LOG_BLUE));
  // Every block the log reports as taken is in the phone's flash.
  const size_t confirmed = Count(view_.Calls(), " checksum : ");
  ASSERT_LT(confirmed, data.size() / kBlock);
  const std::vector<uint8_t> taken(data.begin(), data.begin() + confirmed * kBlock);
  EXPECT_TRUE(phone_->ReadNor(0x20000, static_cast<uint32_t>(taken.size())) == taken);
  // The machine no longer lists it.
  const auto listed = [] { return !platform::DiscoverSerialPorts({}).empty(); };
  for (int i = 0; i < 500 && listed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(listed());
}

}  // namespace
}  // namespace qnv::test
