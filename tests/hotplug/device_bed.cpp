#include "tests/hotplug/device_bed.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qnv::test {

namespace fs = std::filesystem;

struct DeviceBed::Bed {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  ~Bed() { g_object_unref(testbed); }
};

// The driver behind one node: serial settings as the emulated chip keeps
// them, everything else passed through to the pseudo-terminal.
struct DeviceBed::Driver {
  DeviceBed* bed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  bool serialSettings = false;  // a USB serial chip's driver (TIOCGSERIAL & co.)
  bool takesLowLatency = false;
  int latencyTimerMs = -1;
  std::string portPath;  // the syspath that carries latency_timer
  std::mutex mutex;
  int flags = 0;

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<Driver*>(self)->Ioctl(client);
  }

  gboolean Ioctl(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    if (request != TIOCGSERIAL && request != TIOCSSERIAL) {
      int err = 0;
      const int result = umockdev_ioctl_client_execute(client, &err, nullptr);
      umockdev_ioctl_client_complete(client, result, err);
      return TRUE;
    }
    if (!serialSettings) {
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return TRUE;
    }
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                          sizeof(serial_struct), nullptr);
    if (data == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return TRUE;
    }
    auto* serial = reinterpret_cast<serial_struct*>(data->data);
    std::lock_guard<std::mutex> lock(mutex);
    if (request == TIOCGSERIAL) {
      std::memset(serial, 0, sizeof *serial);
      serial->flags = flags;
      umockdev_ioctl_client_complete(client, 0, 0);
    } else if (!takesLowLatency) {
      umockdev_ioctl_client_complete(client, -1, EINVAL);
    } else {
      const bool was = (flags & ASYNC_LOW_LATENCY) != 0;
      flags = serial->flags;
      const bool now = (flags & ASYNC_LOW_LATENCY) != 0;
      if (now != was) {
        (now ? bed->lowLatencyOn_ : bed->lowLatencyOff_).fetch_add(1);
        // As the chip's driver shows it: 1 ms while in low-latency mode.
        umockdev_testbed_set_attribute(bed->bed_->testbed, portPath.c_str(), "latency_timer",
                                       std::to_string(now ? 1 : latencyTimerMs).c_str());
      }
      umockdev_ioctl_client_complete(client, 0, 0);
    }
    g_object_unref(data);
    return TRUE;
  }
};

DeviceBed::UsbSerial DeviceBed::Ftdi(const std::string& tty, const std::string& busPort,
                                     const std::string& serial) {
  UsbSerial d;
  d.tty = tty;
  d.busPort = busPort;
  d.vendorId = "0403";
  d.productId = "6001";
  d.manufacturer = "FTDI";
  d.product = "FT232R USB UART";
  d.serial = serial;
  d.byId = "usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0";
  d.latencyTimerMs = 16;
  return d;
}

DeviceBed::UsbSerial DeviceBed::Phone(const std::string& tty, const std::string& busPort) {
  UsbSerial d;
  d.tty = tty;
  d.busPort = busPort;
  d.vendorId = "1d6b";
  d.productId = "0104";
  d.manufacturer = "QNV";
  d.product = "QM48 USB Download";
  d.serial = "QM48-0001";
  d.byId = "usb-QNV_QM48_USB_Download_QM48-0001-if00";
  return d;
}

bool DeviceBed::Preloaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

DeviceBed::DeviceBed() : bed_(std::make_unique<Bed>()) {
  gchar* root = umockdev_testbed_get_root_dir(bed_->testbed);
  root_ = root;
  g_free(root);
  fs::create_directories(root_ + "/dev/serial/by-id");
}

DeviceBed::~DeviceBed() {
  // The handlers go with the bed; nothing may have a node open by now.
  for (auto& [tty, driver] : drivers_) g_object_unref(driver->handler);
  bed_.reset();
}

void DeviceBed::Expect(const UsbSerial& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drivers_.count(device.tty) != 0) return;
  auto driver = std::make_unique<Driver>();
  driver->bed = this;
  driver->serialSettings = device.latencyTimerMs >= 0;
  driver->takesLowLatency = device.takesLowLatency;
  driver->latencyTimerMs = device.latencyTimerMs;
  driver->handler = umockdev_ioctl_base_new();
  g_signal_connect(driver->handler, "handle-ioctl", G_CALLBACK(Driver::OnIoctl), driver.get());
  // Attached for the bed's life: a node's emulation must not vanish while
  // the tool still holds the node open.
  umockdev_testbed_attach_ioctl(bed_->testbed, ("/dev/" + device.tty).c_str(), driver->handler,
                                nullptr);
  drivers_[device.tty] = std::move(driver);
}

void DeviceBed::Add(const UsbSerial& device, const std::string& ptySlave) {
  Expect(device);
  UMockdevTestbed* tb = bed_->testbed;
  const std::string iface = device.busPort + ":1.0";
  gchar* usb = umockdev_testbed_add_device(
      tb, "usb", ("pci0000:00/usb1/" + device.busPort).c_str(), nullptr, "idVendor",
      device.vendorId.c_str(), "idProduct", device.productId.c_str(), "manufacturer",
      device.manufacturer.c_str(), "product", device.product.c_str(), "serial",
      device.serial.c_str(), nullptr, "DEVTYPE", "usb_device", nullptr);
  gchar* interface = umockdev_testbed_add_device(tb, "usb", iface.c_str(), usb, nullptr, "DEVTYPE",
                                                 "usb_interface", nullptr);
  // A USB serial chip's tty sits on its port (which has the latency timer); a
  // modem's tty on the interface.
  Present present;
  present.syspaths = {usb, interface};
  std::string parent = interface;
  std::string deviceLink = "../../../" + iface;
  if (device.latencyTimerMs >= 0) {
    gchar* port = umockdev_testbed_add_device(
        tb, "usb-serial", device.tty.c_str(), interface, "latency_timer",
        std::to_string(device.latencyTimerMs).c_str(), nullptr, nullptr);
    parent = port;
    present.syspaths.push_back(port);
    deviceLink = "../../../" + device.tty;
    std::lock_guard<std::mutex> lock(mutex_);
    drivers_[device.tty]->portPath = port;
    g_free(port);
  }
  const std::string links = device.byId.empty() ? "" : "/dev/serial/by-id/" + device.byId;

  // The node and the by-id link first, the tty's entry last, then "add": as
  // udev announces a device once its rules ran. (The bed's own way to add a
  // device announces it at once, before its links are in place.)
  std::error_code ec;
  if (!ptySlave.empty()) {
    present.node = DevNode(device.tty);
    fs::remove(present.node, ec);
    fs::create_symlink(ptySlave, present.node, ec);
  }
  if (!device.byId.empty() && device.byIdLinkInDev) {
    present.byIdLink = root_ + links;
    fs::remove(present.byIdLink, ec);
    fs::create_symlink("../../" + device.tty, present.byIdLink, ec);
  }
  const std::string tty = parent + "/tty/" + device.tty;
  const fs::path entry = root_ + tty;
  fs::create_directories(entry);
  std::ofstream(entry / "uevent") << "DEVNAME=" << device.tty << "\nDEVLINKS=" << links
                                  << "\nID_VENDOR_ID=" << device.vendorId
                                  << "\nID_MODEL_ID=" << device.productId << "\n";
  fs::create_symlink(deviceLink, entry / "device", ec);
  // sysfs's own links, relative as the kernel makes them.
  const fs::path sys = root_ + "/sys";
  fs::create_symlink(fs::relative(sys / "class/tty", entry), entry / "subsystem", ec);
  fs::create_directories(sys / "class/tty");
  fs::create_symlink(fs::relative(entry, sys / "class/tty"), sys / "class/tty" / device.tty, ec);
  present.syspaths.push_back(tty);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    present_[device.tty] = present;
  }
  umockdev_testbed_uevent(tb, tty.c_str(), "add");
  g_free(interface);
  g_free(usb);
}

void DeviceBed::Remove(const std::string& ttyName) {
  Present present;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = present_.find(ttyName);
    if (it == present_.end()) return;
    present = it->second;
    present_.erase(it);
  }
  // The event first: it is made from the device's entry, which then goes.
  umockdev_testbed_uevent(bed_->testbed, present.syspaths.back().c_str(), "remove");
  std::error_code ec;
  if (!present.byIdLink.empty()) fs::remove(present.byIdLink, ec);
  if (!present.node.empty()) fs::remove(present.node, ec);
  // Each device with its class link, the tty first.
  for (auto it = present.syspaths.rbegin(); it != present.syspaths.rend(); ++it)
    umockdev_testbed_remove_device(bed_->testbed, it->c_str());
}

PhonePortWatch::PhonePortWatch(DeviceBed& bed, DeviceBed::UsbSerial device,
                               std::function<std::string()> slavePath)
    : bed_(bed), device_(std::move(device)), slavePath_(std::move(slavePath)) {
  bed_.Expect(device_);
  thread_ = std::thread([this] {
    bool present = false;
    while (!stop_.load()) {
      const bool there = !slavePath_().empty();
      if (there && !present) {
        bed_.Add(device_, "");  // the phone keeps its own link at the node
        appearances_.fetch_add(1);
      } else if (!there && present) {
        bed_.Remove(device_.tty);
      }
      present = there;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

PhonePortWatch::~PhonePortWatch() {
  stop_.store(true);
  thread_.join();
}

}  // namespace qnv::test
