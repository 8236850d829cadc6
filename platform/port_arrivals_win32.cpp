#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/port_arrivals.h"

namespace qnv::platform {

// Windows tells no arrivals to a program without a window: the port list is
// looked at every 100 ms, and a port not in the last look has arrived.
struct PortArrivals::Monitor {
  std::vector<std::string> present;  // the COM names of the last look
};

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(100);
// How often a cancel is looked for between two looks at the ports.
constexpr DWORD kCancelEveryMs = 10;

std::vector<std::string> NamesOf(const std::vector<SerialDevice>& devices) {
  std::vector<std::string> names;
  for (const SerialDevice& device : devices) names.push_back(device.device);
  return names;
}

}  // namespace

PortArrivals::PortArrivals(DiscoveryRoots roots) : roots_(std::move(roots)) {
  monitor_ = std::make_unique<Monitor>();
  monitor_->present = NamesOf(DiscoverSerialPorts({}, roots_));
}

PortArrivals::~PortArrivals() = default;

std::optional<SerialDevice> PortArrivals::WaitFor(
    const std::function<bool(const SerialDevice&)>& wanted, double timeoutMs,
    const CancelToken* cancel) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  auto nextLook = Clock::now();
  for (;;) {
    if (cancel && cancel->IsRequested()) return std::nullopt;
    if (Clock::now() >= nextLook) {
      // Every port new since the last look is taken before the clock is
      // looked at: an arrival that came in time counts even when the wait
      // ran long.
      const std::vector<SerialDevice> devices = DiscoverSerialPorts({}, roots_);
      std::optional<SerialDevice> arrived;
      for (const SerialDevice& device : devices) {
        const std::vector<std::string>& before = monitor_->present;
        if (std::find(before.begin(), before.end(), device.device) != before.end()) continue;
        if (wanted(device)) {
          arrived = device;
          break;
        }
      }
      monitor_->present = NamesOf(devices);
      if (arrived) return arrived;
      nextLook = Clock::now() + kLookEvery;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    const DWORD ms = std::max<DWORD>(1, WholeMsUntil(std::min(deadline, nextLook)));
    if (cancel != nullptr && cancel->WakeHandle() != kNoHandle) {
      WaitForSingleObject(cancel->WakeHandle(), ms);  // ends at once on a cancel
    } else {
      Sleep(std::min<DWORD>(kCancelEveryMs, ms));
    }
  }
}

}  // namespace qnv::platform
