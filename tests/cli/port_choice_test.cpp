// A command line without --port: the one USB serial port attached is used,
// none or several refuse with the list; over sysfs and /dev trees of the
// test's own, in-process and through the program.
#include "cli/port_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// A machine's serial ports as the kernel lays them out: class/tty/NAME links
// to the tty's folder, whose "device" link leads to the port; a USB port sits
// below the USB device that carries idVendor & co.
class FakeMachine {
 public:
  explicit FakeMachine(const std::string& name)
      : root_(fs::temp_directory_path() /
              ("qnv-port-choice-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directories(root_ / "dev/serial/by-id");
  }
  ~FakeMachine() { fs::remove_all(root_); }

  std::string Root() const { return root_.string(); }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
  platform::DiscoveryRoots Roots() const { return DiscoveryRootsUnder(root_.c_str()); }

  // A USB adapter (or the phone's port) with its names; the device node is a
  // link to `node` when given (a simulated phone), else an empty file.
  void AddUsb(const std::string& tty, const std::string& usbDir, const std::string& manufacturer,
              const std::string& product, const std::string& node = "") {
    const fs::path usb = root_ / "sys/devices/usb1" / usbDir;
    AddTty(tty, usb / (usbDir + ":1.0"), node);
    Write(usb / "idVendor", "0403");
    Write(usb / "idProduct", "6001");
    Write(usb / "manufacturer", manufacturer);
    Write(usb / "product", product);
  }
  // An on-board port: `type` 0 is a placeholder with no UART behind it.
  void AddOnBoard(const std::string& tty, const std::string& type) {
    const fs::path port = root_ / "sys/devices/platform/serial8250";
    Write(AddTty(tty, port, "") / "type", type);
  }

 private:
  fs::path AddTty(const std::string& name, const fs::path& port, const std::string& node) {
    const fs::path tty = port / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(fs::path("../..") / ".." / port.filename(), tty / "device");
    fs::create_directory_symlink(fs::relative(tty, root_ / "sys/class/tty"),
                                 root_ / "sys/class/tty" / name);
    if (node.empty()) {
      Write(root_ / "dev" / name, "");
    } else {
      fs::create_symlink(node, root_ / "dev" / name);
    }
    return tty;
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
  }

  fs::path root_;
};

// One USB port among placeholder and real on-board ports is chosen; the line
// names it as `ports` describes it.
TEST(PortChoice, TheOneUsbPortIsChosenAndNamed) {
  FakeMachine machine("one");
  machine.AddOnBoard("ttyS0", "4");  // a real UART: present whether or not a cable is
  machine.AddOnBoard("ttyS1", "0");  // a placeholder of the PC serial driver
  machine.AddUsb("ttyUSB0", "1-1", "FTDI", "FT232R USB UART");
  const PortChoice choice = ChooseAttachedPort({{"COM3", machine.Dev("ttyUSB0")}}, machine.Roots());
  EXPECT_EQ(choice.port, machine.Dev("ttyUSB0"));
  EXPECT_EQ(choice.message, "using " + machine.Dev("ttyUSB0") +
                                " (FTDI FT232R USB UART, 0403:6001), the only USB serial port "
                                "attached");
}

TEST(PortChoice, NoneOrSeveralRefuseWithTheirList) {
  FakeMachine none("none");
  none.AddOnBoard("ttyS0", "4");
  none.AddOnBoard("ttyS1", "0");
  const PortChoice nothing = ChooseAttachedPort({}, none.Roots());
  EXPECT_EQ(nothing.port, "");
  // The on-board port that is there is listed, so that it can be named.
  EXPECT_EQ(nothing.message,
            "no port given and no USB serial port is attached; plug in the phone's cable, or "
            "give the port with --port (-p) or QNVDL_PORT; the serial devices present:\n"
            "DEVICE" +
                std::string(none.Dev("ttyS0").size() - 6, ' ') +
                "  KIND             COM   DESCRIPTION\n" + none.Dev("ttyS0") +
                "  serial           COM1");
  FakeMachine empty("empty");
  EXPECT_EQ(ChooseAttachedPort({}, empty.Roots()).message,
            "no port given and no USB serial port is attached; plug in the phone's cable, or "
            "give the port with --port (-p) or QNVDL_PORT");

  FakeMachine two("two");
  two.AddOnBoard("ttyS0", "4");
  two.AddUsb("ttyUSB0", "1-1", "FTDI", "FT232R USB UART");
  two.AddUsb("ttyACM0", "1-2", "QNV", "QM48");
  const PortChoice several = ChooseAttachedPort({{"COM7", two.Dev("ttyACM0")}}, two.Roots());
  EXPECT_EQ(several.port, "");
  const std::string pad(two.Dev("ttyUSB0").size() - 6, ' ');
  EXPECT_EQ(several.message,
            "no port given and 2 USB serial ports are attached; give the port with --port (-p) "
            "or QNVDL_PORT:\n"
            "DEVICE" +
                pad + "  KIND             COM   DESCRIPTION\n" + two.Dev("ttyACM0") +
                "  usb              COM7  QNV QM48, 0403:6001\n" + two.Dev("ttyUSB0") +
                "  usb              -     FTDI FT232R USB UART, 0403:6001");
}

// ---- Through the program, against the simulated phone behind the one port.

TEST(PortChoiceProgram, StartWithoutPortUsesTheOneAttached) {
  sim::Simulator phone(sim::SimOptions{});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  FakeMachine machine("program-one");
  machine.AddOnBoard("ttyS0", "4");
  machine.AddUsb("ttyUSB0", "1-1", "FTDI", "FT232R USB UART", phone.PortPath());

  CliProcess::Options options;
  options.withErrors = true;
  options.setEnv = {"QNVDL_DISCOVERY_ROOT=" + machine.Root(), "QNVDL_PORT=", "QNVDL_SPEED=921K"};
  const std::string logFile = machine.Root() + "/run.log";
  CliProcess cli({"--time-scale", "0.05", "--no-progress", "--log", logFile, "start", "disconnect"},
                 options);
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(120), EXIT_OK) << cli.Log();
  const std::string notice = "qnvdl-cli: using " + machine.Dev("ttyUSB0") +
                             " (FTDI FT232R USB UART, 0403:6001), the only USB serial port "
                             "attached\n";
  EXPECT_NE(cli.Log().find(notice), std::string::npos) << cli.Log();
  // The log file keeps which port the run used.
  std::ifstream in(logFile);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged.rfind(notice, 0), 0u) << logged;
  EXPECT_NE(cli.Log().find("Try to open " + machine.Dev("ttyUSB0") + "\t>"), std::string::npos)
      << cli.Log();
}

TEST(PortChoiceProgram, SeveralAttachedRefuseUnlessThePortIsGiven) {
  sim::Simulator phone(sim::SimOptions{});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  FakeMachine machine("program-two");
  machine.AddUsb("ttyUSB0", "1-1", "FTDI", "FT232R USB UART", phone.PortPath());
  machine.AddUsb("ttyUSB1", "1-2", "Prolific", "PL2303");

  CliProcess::Options options;
  options.withErrors = true;
  options.setEnv = {"QNVDL_DISCOVERY_ROOT=" + machine.Root(), "QNVDL_PORT="};
  CliProcess refused({"--time-scale", "0.05", "start", "disconnect"}, options);
  ASSERT_TRUE(refused.Started());
  EXPECT_EQ(refused.WaitAtMost(60), EXIT_USAGE) << refused.Log();
  EXPECT_EQ(refused.Log().rfind("qnvdl-cli: no port given and 2 USB serial ports are attached", 0),
            0u)
      << refused.Log();
  EXPECT_NE(refused.Log().find("\n" + machine.Dev("ttyUSB1") + "  usb"), std::string::npos)
      << refused.Log();
  EXPECT_EQ(refused.Log().find("Try to open"), std::string::npos) << refused.Log();

  // QNVDL_PORT names the port: nothing is chosen.
  options.setEnv = {"QNVDL_DISCOVERY_ROOT=" + machine.Root(),
                    "QNVDL_PORT=" + machine.Dev("ttyUSB0"), "QNVDL_SPEED="};
  CliProcess named({"--time-scale", "0.05", "--no-progress", "start", "disconnect"}, options);
  ASSERT_TRUE(named.Started());
  EXPECT_EQ(named.WaitAtMost(120), EXIT_OK) << named.Log();
  EXPECT_EQ(named.Log().find("qnvdl-cli: using"), std::string::npos) << named.Log();
  EXPECT_NE(named.Log().find("Try to open " + machine.Dev("ttyUSB0") + "\t>"), std::string::npos)
      << named.Log();
}

// `info` talks to no phone: it needs no port, whatever is attached.
TEST(PortChoiceProgram, InfoAloneNeedsNoPort) {
  FakeMachine machine("program-info");
  CliProcess::Options options;
  options.withErrors = true;
  options.setEnv = {"QNVDL_DISCOVERY_ROOT=" + machine.Root(), "QNVDL_PORT="};
  CliProcess cli({"info", std::string("rsrc1=") + QNV_CLI_PATH}, options);
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(60), EXIT_OK) << cli.Log();
  EXPECT_EQ(cli.Log().find("no port given"), std::string::npos) << cli.Log();
}

}  // namespace
}  // namespace qnv::cli
