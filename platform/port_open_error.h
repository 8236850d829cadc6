#pragma once

#include <string>
#include <vector>

namespace qnv::platform {

// A process that has a device open, as /proc shows it.
struct PortHolder {
  int pid = 0;
  std::string command;  // /proc/PID/comm, "" when unreadable
};

// What is known about a failed open beyond the error number.
struct PortOpenFacts {
  std::string group;                // the group owning the device, "" when unknown
  std::vector<PortHolder> holders;  // processes that have it open
};

// The processes under procRoot with a descriptor on the same device as
// devicePath (same device number for device nodes, same file otherwise).
// Processes of other users stay hidden unless we run as root.
std::vector<PortHolder> ProcessesHoldingDevice(const std::string& devicePath,
                                               const std::string& procRoot = "/proc");

// Looks up the facts that PortOpenHint uses for `err`: the owning group for
// a refused permission, the holders for a busy device.
PortOpenFacts GatherPortOpenFacts(const std::string& devicePath, int err,
                                  const std::string& procRoot = "/proc");

// What the operator can do about a failed open, one or two lines without a
// final line break; "" when there is nothing useful to add.
std::string PortOpenHint(const std::string& devicePath, int err, const PortOpenFacts& facts);

// The system's text for err, and the hint on the lines after it.
std::string PortOpenErrorText(const std::string& devicePath, int err);

}  // namespace qnv::platform
