#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_names.h"

namespace qnv::platform {

// Where discovery looks. Tests point the roots at a fake tree in a temporary
// folder and switch the udev database off. Windows asks SetupAPI and the
// registry and has no use for them.
struct DiscoveryRoots {
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
  std::string byIdDir = "/dev/serial/by-id";
  // Fill what sysfs does not tell (vendor names from the hardware database,
  // by-id links) from the udev database, when the system has one.
  bool useUdev = true;
};

enum class PortKind {
  Usb,             // a USB serial adapter or modem (ttyUSB*, ttyACM*)
  Serial,          // an on-board or card serial port (ttyS*), or another device node
  PseudoTerminal,  // a map entry naming a pseudo-terminal (/dev/pts/N), e.g. a simulator
  Missing,         // a map entry whose device is not there
};

// One serial device, or one map entry whose device was not found among them.
// On Windows a device is its COM name ("COM5"), and has no by-id name.
struct SerialDevice {
  std::string device;     // "/dev/ttyUSB0"; a map entry's path as written
  std::string byId;       // "/dev/serial/by-id/usb-..."; "" when there is none
  std::string vendorId;   // "0403" (USB only)
  std::string productId;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::vector<std::string> comNames;  // the COM names that resolve to it, COM1 first
  PortKind kind = PortKind::Serial;
  // How long the adapter holds received bytes before it passes them on
  // (sysfs latency_timer, on Windows LatencyTimer in the device's registry
  // key; milliseconds); -1 for drivers without one.
  int latencyTimerMs = -1;
};

// The serial devices present (ttyUSB*, ttyACM*, and the ttyS* that are real
// ports), then the map entries whose devices are not among them. Devices in
// name order, numbers compared as numbers; the other entries by COM number.
std::vector<SerialDevice> DiscoverSerialPorts(const PortMap& portMap,
                                              const DiscoveryRoots& roots = {});

// What `path` (a map entry's device) names: the device among `devices` with
// that path, by-id name or file, else an entry of its own: a pseudo-terminal,
// another device that is there (Serial), or Missing.
SerialDevice DescribePortPath(const std::string& path, const std::vector<SerialDevice>& devices,
                              const DiscoveryRoots& roots = {});

// What a map entry may name besides a device or by-id path: the phone's USB
// port by its vendor and product id, "usb:VVVV:PPPP" (hex, any case), so it
// is found under whatever name it gets (ttyACM0 today, ttyACM1 tomorrow).
// True and the two ids in lower case when `text` is one.
bool ParseUsbIdentity(std::string_view text, std::string* vendorId, std::string* productId);

// Whether `wanted` (a map entry's device: a path, a by-id name, a
// usb:VVVV:PPPP identity) names `device`.
bool NamesDevice(const std::string& wanted, const SerialDevice& device);

// One tty by its name ("ttyACM0") as discovery describes it; nothing when it
// is no serial port. For a port that just appeared.
std::optional<SerialDevice> DescribeTty(const std::string& name, const DiscoveryRoots& roots = {});

// The device to open for `wanted`: the path itself, or for a usb:VVVV:PPPP
// identity the first device present with those ids ("" when none is).
std::string PresentDevicePath(const std::string& wanted, const DiscoveryRoots& roots = {});

// The latency timer of the adapter behind `devicePath` (its device node, a
// by-id name or another link to it) as it is now; -1 when it has none.
int LatencyTimerMs(const std::string& devicePath, const DiscoveryRoots& roots = {});

// "usb", "serial", "pseudo-terminal", "missing".
const char* PortKindName(PortKind kind);

// One line for lists: "/dev/ttyUSB0, FTDI FT232R" (manufacturer and product,
// else "vendor:product"), "/dev/pts/4, pseudo-terminal", "/dev/ttyUSB3, not
// present", or the bare path when nothing more is known.
std::string PortLabel(const SerialDevice& device);

}  // namespace qnv::platform
