#pragma once

#include <string>
#include <vector>

#include "platform/port_names.h"

namespace qnv::platform {

// Where discovery looks. Tests point the roots at a fake tree in a temporary
// folder and switch the udev database off.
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

// "usb", "serial", "pseudo-terminal", "missing".
const char* PortKindName(PortKind kind);

// One line for lists: "/dev/ttyUSB0, FTDI FT232R" (manufacturer and product,
// else "vendor:product"), "/dev/pts/4, pseudo-terminal", "/dev/ttyUSB3, not
// present", or the bare path when nothing more is known.
std::string PortLabel(const SerialDevice& device);

}  // namespace qnv::platform
