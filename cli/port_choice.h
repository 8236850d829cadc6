#pragma once

#include <string>
#include <vector>

#include "platform/port_discovery.h"
#include "platform/port_names.h"

namespace qnv::cli {

// Whether a device found may be chosen when the command line names no port:
// a USB serial adapter or the phone's own USB port (ttyUSB*, ttyACM*). An
// on-board ttyS port never is: most PCs have one with a UART behind it
// whether or not a cable is plugged in, so its presence says nothing.
bool MayBeChosen(const platform::SerialDevice& device);

// The port of a command line that names none.
struct PortChoice {
  std::string port;  // the device path chosen; "" when there is not exactly one
  // With a port: the line that says which ("using /dev/ttyUSB0 (FTDI ...),
  // the only USB serial port attached"). Without: why not and the ports
  // found, as `ports` lists them (lines, no program name, no final newline).
  std::string message;
};

// Chooses among `devices` (as discovery lists them) the one that may be
// chosen, when there is exactly one.
PortChoice ChooseAttachedPort(const std::vector<platform::SerialDevice>& devices);

// The same over the devices present, with the COM names of `portMap`.
PortChoice ChooseAttachedPort(const platform::PortMap& portMap,
                              const platform::DiscoveryRoots& roots);

// Where discovery looks: the system's own trees, or under `root` when it is
// given (ROOT/sys, ROOT/dev, ROOT/dev/serial/by-id, no udev database), so
// that tests can run the program over a tree of their own.
platform::DiscoveryRoots DiscoveryRootsUnder(const char* root);

}  // namespace qnv::cli
