#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cancel.h"
#include "platform/port_discovery.h"

namespace qnv::platform {

// Serial ports as they appear: the udev "add" events of tty devices, watched
// from construction on. Where the system has no udev (udev not running, as in
// most containers) nothing is watched and a wait only passes its time, so a
// caller that tries the port between waits finds it all the same. On
// Windows the port list is looked at every 100 ms instead: a port not in
// the last look has arrived.
//
//   PortArrivals arrivals;             // before the first try: no add is missed
//   while (!port.Open(...)) {
//     const std::string node = arrivals.WaitFor(wanted, 100, cancel);
//     ...                               // node: open it now; "": try again
//   }
class PortArrivals {
 public:
  explicit PortArrivals(DiscoveryRoots roots = {});
  ~PortArrivals();
  PortArrivals(const PortArrivals&) = delete;
  PortArrivals& operator=(const PortArrivals&) = delete;

  // Whether arrivals are watched (udev events, or on Windows the port list).
  bool Watching() const { return monitor_ != nullptr; }

  // Waits at most timeoutMs (wall clock) for a serial port that `wanted`
  // accepts to appear; the first one, or nothing when the time ran out or
  // `cancel` was requested.
  std::optional<SerialDevice> WaitFor(const std::function<bool(const SerialDevice&)>& wanted,
                                      double timeoutMs, const CancelToken* cancel);
  // The same for the port a map entry names (NamesDevice: its node, its by-id
  // name, a usb:VVVV:PPPP identity): its node, or "".
  std::string WaitFor(const std::string& wanted, double timeoutMs, const CancelToken* cancel);

 private:
  struct Monitor;
  std::unique_ptr<Monitor> monitor_;
  DiscoveryRoots roots_;
};

}  // namespace qnv::platform
