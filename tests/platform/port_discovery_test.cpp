#include "platform/port_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>

#include "platform/cancel.h"
#include "platform/port_arrivals.h"
#include "tests/support/pty_pair.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs and /dev tree as the kernel lays them out, in a temporary folder:
// class/tty/NAME links to the tty's folder under devices/, whose "device"
// link leads to the port, below the USB device that carries idVendor & co.
class FakeSystem {
 public:
  FakeSystem() {
    root_ = fs::temp_directory_path() /
            ("qnv-ports-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(root_);
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(Dev() / "serial" / "by-id");
  }
  ~FakeSystem() { fs::remove_all(root_); }

  fs::path Sys() const { return root_ / "sys"; }
  fs::path Dev() const { return root_ / "dev"; }
  DiscoveryRoots Roots() const {
    return {Sys().string(), Dev().string(), (Dev() / "serial" / "by-id").string(), false};
  }

  // A tty whose port folder is `portDir` (relative to sys/devices); the tty
  // folder sits below it as tty/NAME, with a device node in dev/.
  fs::path AddTty(const std::string& name, const std::string& portDir) {
    const fs::path port = Sys() / "devices" / portDir;
    const fs::path tty = port / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(fs::path("../../..") / port.filename(), tty / "device");
    fs::create_directory_symlink(fs::relative(tty, Sys() / "class" / "tty"),
                                 Sys() / "class" / "tty" / name);
    Write(Dev() / name, "");
    return tty;
  }
  void AddUsbDevice(const std::string& dir,
                    std::initializer_list<std::pair<const char*, const char*>> attrs) {
    for (const auto& [name, value] : attrs)
      Write(Sys() / "devices" / dir / name, std::string(value) + "\n");
  }
  void AddDriver(const std::string& portDir, const std::string& driver) {
    fs::create_directories(Sys() / "bus" / "drivers" / driver);
    fs::create_directory_symlink(Sys() / "bus" / "drivers" / driver,
                                 Sys() / "devices" / portDir / "driver");
  }
  void AddByIdLink(const std::string& link, const std::string& target) {
    fs::create_symlink(target, Dev() / "serial" / "by-id" / link);
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

constexpr char kUsbBus[] = "pci0000:00/0000:00:14.0/usb1";

class PortDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ftdi = std::string(kUsbBus) + "/1-1";
    sys.AddUsbDevice(ftdi, {{"idVendor", "0403"},
                            {"idProduct", "6001"},
                            {"manufacturer", "FTDI"},
                            {"product", "FT232R USB UART"},
                            {"serial", "A9XYZ01"}});
    sys.AddTty("ttyUSB0", ftdi + "/1-1:1.0/ttyUSB0");
    FakeSystem::Write(sys.Sys() / "devices" / ftdi / "1-1:1.0/ttyUSB0/latency_timer", "16\n");
    sys.AddByIdLink("usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0", "../../ttyUSB0");

    // A modem without name strings: only its ids are known.
    const std::string acm = std::string(kUsbBus) + "/1-2";
    sys.AddUsbDevice(acm, {{"idVendor", "1d6b"}, {"idProduct", "0104"}});
    sys.AddTty("ttyACM0", acm + "/1-2:1.0");

    // The placeholder ports of the PC serial driver: no UART behind them.
    const fs::path phantom = sys.AddTty("ttyS1", "platform/serial8250");
    FakeSystem::Write(phantom / "type", "0\n");
    sys.AddDriver("platform/serial8250", "serial8250");
    const fs::path phantomNoType = sys.AddTty("ttyS3", "platform/serial8250");
    (void)phantomNoType;
    // A real on-board port, and one whose type cannot be read but that a
    // real driver has taken.
    FakeSystem::Write(sys.AddTty("ttyS0", "pnp0/00:05") / "type", "4\n");
    sys.AddTty("ttyS2", "pci0000:00/0000:00:1c.0/0000:02:00.0");
    sys.AddDriver("pci0000:00/0000:00:1c.0/0000:02:00.0", "serial");
    // A virtual terminal has no device.
    fs::create_directories(sys.Sys() / "class" / "tty" / "tty0");
  }

  std::string DevPath(const std::string& name) const { return (sys.Dev() / name).string(); }

  FakeSystem sys;
};

const SerialDevice* Find(const std::vector<SerialDevice>& devices, const std::string& path) {
  for (const SerialDevice& d : devices) {
    if (d.device == path) return &d;
  }
  return nullptr;
}

TEST_F(PortDiscoveryTest, ListsRealPortsWithTheirIdentityAndComNames) {
  // A pseudo-terminal is not in sysfs as a serial port: it appears only
  // through its map entry, as "pseudo-terminal" without a USB identity.
  qnv::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string byId =
      (sys.Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0").string();
  const PortMap map = {{"COM3", DevPath("ttyUSB0")},
                       {"com7", byId},  // the stable name reaches the same adapter
                       {"COM4", pty.SlavePath()},
                       {"COM9", DevPath("ttyUSB5")},
                       {"COM2", DevPath("ttyACM0")},
                       {"COM3x", DevPath("ttyACM0")},  // not a COM name: ignored
                       {"COM5", ""}};
  const std::vector<SerialDevice> devices = DiscoverSerialPorts(map, sys.Roots());

  std::vector<std::string> order;
  for (const SerialDevice& d : devices) order.push_back(d.device);
  EXPECT_EQ(order,
            (std::vector<std::string>{DevPath("ttyACM0"), DevPath("ttyS0"), DevPath("ttyS2"),
                                      DevPath("ttyUSB0"), pty.SlavePath(), DevPath("ttyUSB5")}));

  const SerialDevice* ftdi = Find(devices, DevPath("ttyUSB0"));
  ASSERT_NE(ftdi, nullptr);
  EXPECT_EQ(ftdi->kind, PortKind::Usb);
  EXPECT_EQ(ftdi->byId, byId);
  EXPECT_EQ(ftdi->vendorId, "0403");
  EXPECT_EQ(ftdi->productId, "6001");
  EXPECT_EQ(ftdi->manufacturer, "FTDI");
  EXPECT_EQ(ftdi->product, "FT232R USB UART");
  EXPECT_EQ(ftdi->serial, "A9XYZ01");
  EXPECT_EQ(ftdi->latencyTimerMs, 16);
  EXPECT_EQ(ftdi->comNames, (std::vector<std::string>{"COM3", "COM7"}));

  const SerialDevice* acm = Find(devices, DevPath("ttyACM0"));
  ASSERT_NE(acm, nullptr);
  EXPECT_EQ(acm->kind, PortKind::Usb);
  EXPECT_EQ(acm->byId, "");
  EXPECT_EQ(acm->vendorId + ":" + acm->productId, "1d6b:0104");
  EXPECT_EQ(acm->latencyTimerMs, -1);  // a modem's driver has no latency timer
  EXPECT_EQ(acm->comNames, (std::vector<std::string>{"COM2"}));

  // An on-board port answers to its unmapped COM name.
  const SerialDevice* onBoard = Find(devices, DevPath("ttyS0"));
  ASSERT_NE(onBoard, nullptr);
  EXPECT_EQ(onBoard->kind, PortKind::Serial);
  EXPECT_EQ(onBoard->vendorId, "");
  EXPECT_EQ(onBoard->comNames, (std::vector<std::string>{"COM1"}));
  // ttyS2 would be COM3, but the map sends COM3 elsewhere.
  EXPECT_TRUE(Find(devices, DevPath("ttyS2"))->comNames.empty());

  const SerialDevice* pseudo = Find(devices, pty.SlavePath());
  ASSERT_NE(pseudo, nullptr);
  EXPECT_EQ(pseudo->kind, PortKind::PseudoTerminal);
  EXPECT_EQ(pseudo->vendorId, "");
  EXPECT_EQ(pseudo->comNames, (std::vector<std::string>{"COM4"}));

  const SerialDevice* missing = Find(devices, DevPath("ttyUSB5"));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->kind, PortKind::Missing);
  EXPECT_EQ(missing->comNames, (std::vector<std::string>{"COM9"}));
}

// The phone's USB port mapped by its ids reaches it under any name; ids
// that nothing present has make an entry of their own.
TEST_F(PortDiscoveryTest, UsbIdentityInTheMapNamesTheDeviceWithThoseIds) {
  const PortMap map = {{"COM5", "usb:1D6B:0104"}, {"COM6", "usb:dead:beef"}};
  const std::vector<SerialDevice> devices = DiscoverSerialPorts(map, sys.Roots());
  const SerialDevice* acm = Find(devices, DevPath("ttyACM0"));
  ASSERT_NE(acm, nullptr);
  EXPECT_EQ(acm->comNames, (std::vector<std::string>{"COM5"}));
  const SerialDevice* absent = Find(devices, "usb:dead:beef");
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(absent->kind, PortKind::Missing);
  EXPECT_EQ(absent->comNames, (std::vector<std::string>{"COM6"}));

  EXPECT_EQ(PresentDevicePath("usb:1d6b:0104", sys.Roots()), DevPath("ttyACM0"));
  EXPECT_EQ(PresentDevicePath("usb:dead:beef", sys.Roots()), "");
  EXPECT_EQ(PresentDevicePath("/dev/ttyUSB9", sys.Roots()), "/dev/ttyUSB9");  // a path as it is
}

TEST(UsbIdentity, OnlyUsbColonFourHexDigitsColonFourHexDigits) {
  const struct {
    const char* text;
    bool ok;
    const char* vendor;
    const char* product;
  } cases[] = {
      {"usb:0403:6001", true, "0403", "6001"},
      {"USB:1D6B:0104", true, "1d6b", "0104"},
      {"usb:403:6001", false, "", ""},
      {"usb:0403:60011", false, "", ""},
      {"usb:0403-6001", false, "", ""},
      {"usb:04g3:6001", false, "", ""},
      {"0403:6001", false, "", ""},
      {"/dev/ttyACM0", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string vendor, product;
    EXPECT_EQ(ParseUsbIdentity(c.text, &vendor, &product), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(vendor + ":" + product, std::string(c.vendor) + ":" + c.product);
    }
  }
  SerialDevice phone;
  phone.device = "/dev/ttyACM1";
  phone.vendorId = "1d6b";
  phone.productId = "0104";
  EXPECT_TRUE(NamesDevice("usb:1D6B:0104", phone));
  EXPECT_FALSE(NamesDevice("usb:1d6b:0105", phone));
  EXPECT_FALSE(NamesDevice("usb:1d6b:0104", SerialDevice{}));
}

// A port that just appeared, by its name: what discovery says of it.
TEST_F(PortDiscoveryTest, DescribesOneTtyByName) {
  const auto ftdi = DescribeTty("ttyUSB0", sys.Roots());
  ASSERT_TRUE(ftdi.has_value());
  EXPECT_EQ(ftdi->device, DevPath("ttyUSB0"));
  EXPECT_EQ(ftdi->vendorId + ":" + ftdi->productId, "0403:6001");
  EXPECT_EQ(ftdi->byId,
            (sys.Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0").string());
  EXPECT_EQ(ftdi->latencyTimerMs, 16);
  for (const char* notAPort : {"tty0", "ttyS1", "ttyUSB7", "", "../ttyUSB0"})
    EXPECT_FALSE(DescribeTty(notAPort, sys.Roots()).has_value()) << notAPort;
}

// The latency timer as a job reads it after the open: through the node, a
// by-id link or another link; nothing for a pseudo-terminal or a missing path.
TEST_F(PortDiscoveryTest, LatencyTimerOfTheAdapterBehindAPath) {
  const fs::path alias = sys.Dev() / "qnv-uart";
  fs::create_symlink("serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0", alias);
  qnv::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const struct {
    std::string path;
    int latencyMs;
  } cases[] = {
      {DevPath("ttyUSB0"), 16},
      {(sys.Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0").string(), 16},
      {alias.string(), 16},
      {DevPath("ttyACM0"), -1},
      {pty.SlavePath(), -1},
      {DevPath("ttyUSB5"), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(LatencyTimerMs(c.path, sys.Roots()), c.latencyMs) << c.path;
  FakeSystem::Write(sys.Sys() / "devices" / kUsbBus / "1-1/1-1:1.0/ttyUSB0/latency_timer", "1\n");
  EXPECT_EQ(LatencyTimerMs(DevPath("ttyUSB0"), sys.Roots()), 1);
}

// Where no port appears (udev not running, or nothing plugged in) a wait
// passes its time, and a cancel ends it at once.
TEST(PortArrivals, WaitEndsWithItsTimeOrACancel) {
  PortArrivals arrivals;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  EXPECT_EQ(arrivals.WaitFor("usb:dead:beef", 50, nullptr), "");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

  CancelToken cancel;
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Request();
  });
  const auto waited = Clock::now();
  EXPECT_EQ(arrivals.WaitFor("usb:dead:beef", 60000, &cancel), "");
  EXPECT_LT(Clock::now() - waited, std::chrono::seconds(10));  // not the minute asked for
  stopper.join();
}

TEST_F(PortDiscoveryTest, NothingFoundIsAnEmptyList) {
  FakeSystem empty;
  EXPECT_TRUE(DiscoverSerialPorts({}, empty.Roots()).empty());
  DiscoveryRoots nowhere = empty.Roots();
  nowhere.sysRoot = (empty.Sys() / "absent").string();
  nowhere.byIdDir = (empty.Dev() / "absent").string();
  EXPECT_TRUE(DiscoverSerialPorts({}, nowhere).empty());
}

TEST(PortLabel, NamesTheDeviceAndWhatIsBehindIt) {
  const struct {
    SerialDevice device;
    const char* label;
  } cases[] = {
      {{"/dev/ttyUSB0", "", "0403", "6001", "FTDI", "FT232R", "", {}, PortKind::Usb},
       "/dev/ttyUSB0, FTDI FT232R"},
      {{"/dev/ttyUSB1", "", "0403", "6001", "", "FT232R", "", {}, PortKind::Usb},
       "/dev/ttyUSB1, FT232R"},
      {{"/dev/ttyACM0", "", "1d6b", "0104", "", "", "", {}, PortKind::Usb},
       "/dev/ttyACM0, 1d6b:0104"},
      {{"/dev/ttyS0", "", "", "", "", "", "", {"COM1"}, PortKind::Serial}, "/dev/ttyS0"},
      {{"/dev/pts/4", "", "", "", "", "", "", {"COM4"}, PortKind::PseudoTerminal},
       "/dev/pts/4, pseudo-terminal"},
      {{"/dev/ttyUSB7", "", "", "", "", "", "", {"COM9"}, PortKind::Missing},
       "/dev/ttyUSB7, not present"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortLabel(c.device), c.label);
}

}  // namespace
}  // namespace qnv::platform
