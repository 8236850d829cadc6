// Discovery and `qnvdl-cli ports` over emulated USB serial adapters: what
// sysfs and udev tell about them, as the machine would show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/port_choice.h"
#include "cli/ports_command.h"
#include "platform/port_arrivals.h"
#include "platform/port_discovery.h"
#include "tests/hotplug/device_bed.h"
#include "tests/support/pty_pair.h"

namespace qnv::test {
namespace {

class EmulatedAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DeviceBed::Preloaded())
      GTEST_SKIP() << "needs the test bed's preload library (ctest sets LD_PRELOAD)";
    bed_ = std::make_unique<DeviceBed>();
    settings_ = bed_->Root() + "/qnvdl.INI";
    std::ofstream(settings_) << "[QuokkaDL]\n";
  }

  // `qnvdl-cli ports` with these words after it.
  std::string Ports(std::vector<std::string> words) {
    words.insert(words.begin(), {"--settings", settings_});
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunPortsCommand(words, out, err), cli::EXIT_OK) << err.str();
    return out.str();
  }

  std::unique_ptr<DeviceBed> bed_;
  std::string settings_;
};

TEST_F(EmulatedAdapters, AdapterIsListedWithItsIdentityAndLatencyTimer) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  bed_->Add(DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01"), pty.SlavePath());

  const auto devices = platform::DiscoverSerialPorts({});
  ASSERT_EQ(devices.size(), 1u);
  const platform::SerialDevice& ftdi = devices.front();
  EXPECT_EQ(ftdi.device, "/dev/ttyUSB0");
  EXPECT_EQ(ftdi.kind, platform::PortKind::Usb);
  EXPECT_EQ(ftdi.vendorId + ":" + ftdi.productId, "0403:6001");
  EXPECT_EQ(ftdi.manufacturer, "FTDI");
  EXPECT_EQ(ftdi.product, "FT232R USB UART");
  EXPECT_EQ(ftdi.serial, "A9XYZ01");
  EXPECT_EQ(ftdi.byId, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0");
  EXPECT_EQ(ftdi.latencyTimerMs, 16);

  const std::string byId = ftdi.byId;
  EXPECT_NE(Ports({"--port-map", "COM3=" + byId})
                .find("/dev/ttyUSB0  usb              COM3  FTDI FT232R USB UART, 0403:6001, "
                      "serial A9XYZ01, latency timer 16 ms, " +
                      byId + "\n"),
            std::string::npos)
      << Ports({});
  EXPECT_NE(Ports({"--json"}).find("\"latency_timer_ms\": \"16\""), std::string::npos);
}

// Two adapters of the same make: told apart by their serial numbers and
// stable names, so a by-id map entry reaches the same one whichever ttyUSBn
// it gets; their ids alone name the first.
TEST_F(EmulatedAdapters, TwoIdenticalAdaptersAreToldApartByTheirStableNames) {
  PtyPair first, second;
  ASSERT_TRUE(first.Ok() && second.Ok());
  bed_->Add(DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01"), first.SlavePath());
  bed_->Add(DeviceBed::Ftdi("ttyUSB1", "1-3", "B7QRS02"), second.SlavePath());
  const std::string secondById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B7QRS02-if00-port0";

  const auto devices = platform::DiscoverSerialPorts(
      {{"COM3", secondById}, {"COM4", "usb:0403:6001"}, {"COM5", "/dev/ttyUSB0"}});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(devices[0].serial, "A9XYZ01");
  EXPECT_EQ(devices[0].comNames, (std::vector<std::string>{"COM4", "COM5"}));
  EXPECT_EQ(devices[1].device, "/dev/ttyUSB1");
  EXPECT_EQ(devices[1].serial, "B7QRS02");
  EXPECT_EQ(devices[1].byId, secondById);
  EXPECT_EQ(devices[1].comNames, (std::vector<std::string>{"COM3"}));
  EXPECT_EQ(platform::PresentDevicePath("usb:0403:6001"), "/dev/ttyUSB0");

  // Plugged the other way round, the stable name still finds its adapter.
  bed_->Remove("ttyUSB0");
  bed_->Remove("ttyUSB1");
  bed_->Add(DeviceBed::Ftdi("ttyUSB0", "1-3", "B7QRS02"), second.SlavePath());
  bed_->Add(DeviceBed::Ftdi("ttyUSB1", "1-1", "A9XYZ01"), first.SlavePath());
  const auto swapped = platform::DiscoverSerialPorts({{"COM3", secondById}});
  ASSERT_EQ(swapped.size(), 2u);
  EXPECT_EQ(swapped[0].serial, "B7QRS02");
  EXPECT_EQ(swapped[0].comNames, (std::vector<std::string>{"COM3"}));
  EXPECT_TRUE(swapped[1].comNames.empty());
}

// A port that appears is described as discovery would list it, from its
// udev event and sysfs; a port that was there before is no arrival.
TEST_F(EmulatedAdapters, ArrivalIsTheNewPortWithItsIdentity) {
  PtyPair before, after;
  ASSERT_TRUE(before.Ok() && after.Ok());
  bed_->Add(DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01"), before.SlavePath());
  platform::PortArrivals arrivals;
  ASSERT_TRUE(arrivals.Watching());
  auto anyUsb = [](const platform::SerialDevice& d) { return d.kind == platform::PortKind::Usb; };
  EXPECT_FALSE(arrivals.WaitFor(anyUsb, 50, nullptr).has_value());

  bed_->Add(DeviceBed::Ftdi("ttyUSB1", "1-3", "B7QRS02"), after.SlavePath());
  const auto arrived = arrivals.WaitFor(anyUsb, 10000, nullptr);
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->device, "/dev/ttyUSB1");
  EXPECT_EQ(arrived->serial, "B7QRS02");
  EXPECT_EQ(arrived->byId, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B7QRS02-if00-port0");
  EXPECT_EQ(arrived->latencyTimerMs, 16);

  // Its going is no arrival either.
  bed_->Remove("ttyUSB1");
  EXPECT_EQ(arrivals.WaitFor("usb:0403:6001", 50, nullptr), "");
}

// A command line without a port takes the one adapter attached, as the
// machine's own sysfs and udev describe it; a second one plugged in makes it
// refuse and list both rather than guess.
TEST_F(EmulatedAdapters, TheOneAdapterAttachedIsChosenAndTwoAreListed) {
  PtyPair first, second;
  ASSERT_TRUE(first.Ok() && second.Ok());
  bed_->Add(DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01"), first.SlavePath());

  const cli::PortChoice one = cli::ChooseAttachedPort({}, platform::DiscoveryRoots{});
  EXPECT_EQ(one.port, "/dev/ttyUSB0");
  EXPECT_EQ(one.message.rfind("using /dev/ttyUSB0 (FTDI FT232R USB UART, 0403:6001", 0), 0u)
      << one.message;
  EXPECT_NE(one.message.find("the only USB serial port attached"), std::string::npos)
      << one.message;

  bed_->Add(DeviceBed::Ftdi("ttyUSB1", "1-3", "B7QRS02"), second.SlavePath());
  const cli::PortChoice two = cli::ChooseAttachedPort({}, platform::DiscoveryRoots{});
  EXPECT_EQ(two.port, "");
  EXPECT_EQ(two.message.rfind("no port given and 2 USB serial ports are attached", 0), 0u)
      << two.message;
  for (const char* serial : {"A9XYZ01", "B7QRS02"})
    EXPECT_NE(two.message.find(serial), std::string::npos) << two.message;
}

}  // namespace
}  // namespace qnv::test
