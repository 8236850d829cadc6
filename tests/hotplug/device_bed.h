#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnv::test {

// Emulated USB serial devices in a umockdev test bed: their sysfs trees,
// their /dev nodes and the udev "add" and "remove" events, for the tool's
// code running in this process under the test bed's preload library (its
// /sys, /dev and udev monitor then see the bed, not the machine).
//
// A device node is a link to a pseudo-terminal whose other end plays the
// device: a simulated phone, or a test's own pair. The bed passes every
// ioctl on a node through to that pseudo-terminal, except the serial
// driver's settings (TIOCGSERIAL, TIOCSSERIAL), which it answers the way
// the emulated driver would.
//
//   DeviceBed bed;
//   DeviceBed::UsbSerial ftdi = DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01");
//   bed.Add(ftdi, pty.SlavePath());      // sysfs, /dev/ttyUSB0, "add"
//   ... DiscoverSerialPorts({}) lists /dev/ttyUSB0 ...
//   bed.Remove("ttyUSB0");               // "remove", tree and node gone
class DeviceBed {
 public:
  // What udev and sysfs tell about one USB serial device.
  struct UsbSerial {
    std::string tty;      // "ttyUSB0", "ttyACM0"
    std::string busPort;  // the USB device's name on the bus: "1-1"
    std::string vendorId;
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string byId;              // "usb-FTDI_..._A9XYZ01-if00-port0"; "" for none
    bool byIdLinkInDev = true;     // the link exists under /dev/serial/by-id
    int latencyTimerMs = -1;       // a USB serial chip's timer; -1: a modem without one
    bool takesLowLatency = false;  // the driver takes ASYNC_LOW_LATENCY (and then shows 1 ms)
  };
  static UsbSerial Ftdi(const std::string& tty, const std::string& busPort,
                        const std::string& serial);
  static UsbSerial Phone(const std::string& tty, const std::string& busPort);

  DeviceBed();
  ~DeviceBed();
  DeviceBed(const DeviceBed&) = delete;
  DeviceBed& operator=(const DeviceBed&) = delete;

  // Whether this process runs under the test bed's preload library.
  static bool Preloaded();
  // The bed's root folder: its /dev is Root() + "/dev".
  const std::string& Root() const { return root_; }
  std::string DevNode(const std::string& tty) const { return Root() + "/dev/" + tty; }

  // Prepares /dev/TTY for a device that appears later (the ioctl emulation
  // must be in place before anything opens the node).
  void Expect(const UsbSerial& device);
  // The device's sysfs tree and by-id link; the node becomes a link to
  // `ptySlave` unless that is "" (a simulated phone keeps its own link
  // there); then "add".
  void Add(const UsbSerial& device, const std::string& ptySlave);
  // "remove", then the tree, the node and the by-id link go.
  void Remove(const std::string& tty);

  // How often the emulated driver was asked to switch low latency on or
  // off (TIOCSSERIAL), all devices together.
  int LowLatencyOn() const { return lowLatencyOn_.load(); }
  int LowLatencyOff() const { return lowLatencyOff_.load(); }

  struct Driver;  // the emulated driver of one node

 private:
  struct Bed;
  std::unique_ptr<Bed> bed_;
  std::string root_;
  mutable std::mutex mutex_;
  // A device in the bed: its USB device's and its tty's syspaths, and the
  // files the bed made under /dev for it.
  struct Present {
    std::vector<std::string> syspaths;  // the USB device first, the tty last
    std::string byIdLink;
    std::string node;  // "" when its owner keeps the node
  };
  std::map<std::string, std::unique_ptr<Driver>> drivers_;  // by tty
  std::map<std::string, Present> present_;                  // by tty
  std::atomic<int> lowLatencyOn_{0};
  std::atomic<int> lowLatencyOff_{0};
};

// Keeps a simulated phone's USB port in the bed: when the phone's port
// appears (its link at DevNode(tty)), the device is added with an "add";
// when it goes, "remove". Polls every millisecond on its own thread.
class PhonePortWatch {
 public:
  // `slavePath` tells the phone's current port ("" while it has none).
  PhonePortWatch(DeviceBed& bed, DeviceBed::UsbSerial device,
                 std::function<std::string()> slavePath);
  ~PhonePortWatch();  // stops watching; the device stays as it is
  PhonePortWatch(const PhonePortWatch&) = delete;
  PhonePortWatch& operator=(const PhonePortWatch&) = delete;

  int Appearances() const { return appearances_.load(); }

 private:
  DeviceBed& bed_;
  DeviceBed::UsbSerial device_;
  std::function<std::string()> slavePath_;
  std::atomic<bool> stop_{false};
  std::atomic<int> appearances_{0};
  std::thread thread_;
};

}  // namespace qnv::test
