/*
 * Picks the serial port for a command line that names none. Discovered devices are split into
 * those MayBeChosen accepts and the rest, and exactly one candidate becomes the port, with a line
 * naming it. With none or several, the port stays empty and the message says why and lists the
 * relevant devices with PortsTable. DiscoveryRootsUnder points discovery at a tree of the caller's
 * own.
 */
#include "cli/port_choice.h"

#include "cli/ports_command.h"

namespace qnv::cli {

namespace {

constexpr char kHowToName[] = "give the port with --port (-p) or QNVDL_PORT";

// PortsTable ends every row with a newline; stripping all of them leaves the caller to end the
// message, as the header promises.
std::string WithoutFinalNewline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

bool MayBeChosen(const platform::SerialDevice& device) {
  return device.kind == platform::PortKind::Usb;
}

PortChoice ChooseAttachedPort(const std::vector<platform::SerialDevice>& devices) {
  std::vector<platform::SerialDevice> candidates;
  std::vector<platform::SerialDevice> others;
  for (const platform::SerialDevice& device : devices)
    (MayBeChosen(device) ? candidates : others).push_back(device);

  PortChoice choice;
  if (candidates.size() == 1) {
    const platform::SerialDevice& only = candidates.front();
    const std::string description = PortDescription(only);
    choice.port = only.device;
    choice.message = "using " + only.device +
                     (description.empty() ? "" : " (" + description + ")") +
                     ", the only USB serial port attached";
  } else if (candidates.empty()) {
    choice.message =
        "no port given and no USB serial port is attached; plug in the phone's "
        "cable, or " +
        std::string(kHowToName);
    // What is there but never chosen on its own, so that it can be named.
    if (!others.empty())
      choice.message += "; the serial devices present:\n" + WithoutFinalNewline(PortsTable(others));
  } else {
    // Several candidates: only they are listed, not the ports that are never chosen, since the
    // user must pick among these.
    choice.message = "no port given and " + std::to_string(candidates.size()) +
                     " USB serial ports are attached; " + kHowToName + ":\n" +
                     WithoutFinalNewline(PortsTable(candidates));
  }
  return choice;
}

PortChoice ChooseAttachedPort(const platform::PortMap& portMap,
                              const platform::DiscoveryRoots& roots) {
  return ChooseAttachedPort(platform::DiscoverSerialPorts(portMap, roots));
}

platform::DiscoveryRoots DiscoveryRootsUnder(const char* root) {
  // A null or empty root gives default-constructed roots, which leave discovery on the system's
  // own trees.
  if (root == nullptr || *root == '\0') return {};
  const std::string base = root;
  // For example root "/tmp/t" gives /tmp/t/sys, /tmp/t/dev and /tmp/t/dev/serial/by-id.
  return {base + "/sys", base + "/dev", base + "/dev/serial/by-id", false};
}

}  // namespace qnv::cli
