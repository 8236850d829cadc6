#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/port_arrivals.h"

namespace qnv::platform {

struct PortArrivals::Monitor {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;

  ~Monitor() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

namespace {

// What the event and sysfs tell about the tty that appeared. udev sends
// "add" once its rules ran, so the by-id links already exist.
SerialDevice ArrivedDevice(udev_device* tty, const DiscoveryRoots& roots) {
  const char* sysname = udev_device_get_sysname(tty);
  SerialDevice device = DescribeTty(sysname ? sysname : "", roots).value_or(SerialDevice{});
  if (device.device.empty()) {
    const char* node = udev_device_get_devnode(tty);
    device.device = node ? node : "";
  }
  for (udev_list_entry* link = udev_device_get_devlinks_list_entry(tty); link != nullptr;
       link = udev_list_entry_get_next(link)) {
    const std::string path = udev_list_entry_get_name(link);
    if (device.byId.empty() && path.rfind("/dev/serial/by-id/", 0) == 0) device.byId = path;
  }
  auto fill = [tty](std::string* field, const char* key) {
    if (!field->empty()) return;
    if (const char* value = udev_device_get_property_value(tty, key)) *field = value;
  };
  fill(&device.vendorId, "ID_VENDOR_ID");
  fill(&device.productId, "ID_MODEL_ID");
  return device;
}

}  // namespace

PortArrivals::PortArrivals(DiscoveryRoots roots) : roots_(std::move(roots)) {
  auto monitor = std::make_unique<Monitor>();
  monitor->context = udev_new();
  if (!monitor->context) return;
  // Events after udev's rules, so the device node and its links are in place.
  monitor->monitor = udev_monitor_new_from_netlink(monitor->context, "udev");
  if (!monitor->monitor) return;
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor->monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor->monitor) < 0 ||
      udev_monitor_get_fd(monitor->monitor) < 0) {
    return;
  }
  monitor_ = std::move(monitor);
}

PortArrivals::~PortArrivals() = default;

std::optional<SerialDevice> PortArrivals::WaitFor(
    const std::function<bool(const SerialDevice&)>& wanted, double timeoutMs,
    const CancelToken* cancel) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  // Without udev only the time and a cancel end the wait.
  const int monitorFd = monitor_ ? udev_monitor_get_fd(monitor_->monitor) : -1;
  for (;;) {
    if (cancel && cancel->IsRequested()) return std::nullopt;
    // Every event waiting now, before the clock is looked at: an arrival
    // that came in time is taken even when the wait ran long.
    while (monitor_) {
      udev_device* tty = udev_monitor_receive_device(monitor_->monitor);
      if (tty == nullptr) break;
      const char* action = udev_device_get_action(tty);
      std::optional<SerialDevice> arrived;
      if (action != nullptr && std::strcmp(action, "add") == 0) {
        SerialDevice device = ArrivedDevice(tty, roots_);
        if (!device.device.empty() && wanted(device)) arrived = std::move(device);
      }
      udev_device_unref(tty);
      if (arrived) return arrived;
    }
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    struct timespec ts {
      static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)
    };
    struct pollfd fds[2] = {{monitorFd, POLLIN, 0},
                            {cancel ? cancel->WakeHandle() : -1, POLLIN, 0}};
    if (::ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace qnv::platform
