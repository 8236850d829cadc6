#pragma once

#include <string>
#include <vector>

namespace qnv::platform {

// A process that has a device open, as /proc shows it.
struct PortHolder {
  int pid = 0;
  std::string command;  // /proc/PID/comm, "" when unreadable
};

// What is known about a failed open beyond the error number. The error
// numbers below are the system's: errno values on Linux, GetLastError()
// codes on Windows, where the holders are never known.
struct PortOpenFacts {
  std::string group;                // the group owning the device, "" when unknown
  std::vector<PortHolder> holders;  // processes that have it open
};

// The processes under procRoot with a descriptor on the same device as
// devicePath (same device number for device nodes, same file otherwise).
// Processes of other users stay hidden unless we run as root.
std::vector<PortHolder> ProcessesHoldingDevice(const std::string& devicePath,
                                               const std::string& procRoot = "/proc");
// The same without this process: the programs that would share the line
// with us. Our own descriptors (a test's end of the cable, another of our
// sessions' port) are not another program.
std::vector<PortHolder> OtherProcessesHoldingDevice(const std::string& devicePath,
                                                    const std::string& procRoot = "/proc");

// The name a process goes by (/proc/PID/comm), printable ASCII only; "" when
// it cannot be read.
std::string ProcessCommand(int pid, const std::string& procRoot = "/proc");

// "pid 1234 (minicom), pid 99": the holders as the messages name them.
std::string HolderList(const std::vector<PortHolder>& holders);

// Looks up the facts that PortOpenHint uses for `err`: the owning group for
// a refused permission, the holders for a busy device.
PortOpenFacts GatherPortOpenFacts(const std::string& devicePath, int err,
                                  const std::string& procRoot = "/proc");

// What the operator can do about a failed open, one or two lines without a
// final line break; "" when there is nothing useful to add.
std::string PortOpenHint(const std::string& devicePath, int err, const PortOpenFacts& facts);

// The system's text for err, and the hint on the lines after it.
std::string PortOpenErrorText(const std::string& devicePath, int err);
// The same with the facts already known.
std::string PortOpenErrorText(const std::string& devicePath, int err, const PortOpenFacts& facts);

}  // namespace qnv::platform
