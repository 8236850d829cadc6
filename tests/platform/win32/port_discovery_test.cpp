/*
 * Tests serial-port discovery on Windows against ports that AnnouncedPort announces.
 * DiscoverSerialPorts takes a PortMap of extra COM names and returns SerialDevice entries ordered
 * by port number. A name mapped to a present port is folded into that port's comNames, and a name
 * for an absent port becomes a Missing entry at the end. NamesDevice, PresentDevicePath, PortLabel
 * and SerialInInstanceId are checked on hand-made inputs.
 */
#include "platform/port_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/port_discovery_backend.h"
#include "tests/platform/win32/announced_port.h"

namespace qnv::platform {
namespace {

// Returns a pointer into `devices`, so two results compare by their position in the list; nullptr
// when no entry's device equals `name` exactly.
const SerialDevice* Find(const std::vector<SerialDevice>& devices, const std::string& name) {
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const SerialDevice& d) { return d.device == name; });
  return found == devices.end() ? nullptr : &*found;
}

TEST(WindowsPortDiscovery, PortsOnlyTheRegistryAnnouncesAreListed) {
  const AnnouncedPort com201(L"COM201");
  const AnnouncedPort com23(L"com23");
  ASSERT_TRUE(com201.Added() && com23.Added());

  const std::vector<SerialDevice> devices = DiscoverSerialPorts({});
  const SerialDevice* port = Find(devices, "COM201");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->kind, PortKind::Serial);
  EXPECT_EQ(port->comNames, std::vector<std::string>({"COM201"}));
  EXPECT_EQ(port->latencyTimerMs, -1);
  EXPECT_EQ(PortLabel(*port), "COM201");
  ASSERT_NE(Find(devices, "COM23"), nullptr);  // the name as the system writes it
  // By number: COM23 before COM201.
  EXPECT_LT(Find(devices, "COM23"), port);

  EXPECT_TRUE(DescribeTty("\\\\.\\com201").has_value());
  EXPECT_EQ(LatencyTimerMs("COM201"), -1);
  EXPECT_FALSE(DescribeTty("COM202").has_value());
}

TEST(WindowsPortDiscovery, TheMapsNamesLandOnThePortTheyName) {
  const AnnouncedPort com201(L"COM201");
  ASSERT_TRUE(com201.Added());
  // com7 names the present COM201 by device path and in lower case, and COM8 points at the absent
  // COM209.
  const PortMap map = {{"com7", "\\\\.\\COM201"}, {"COM8", "COM209"}, {"COM3", ""}};
  const std::vector<SerialDevice> devices = DiscoverSerialPorts(map);

  const SerialDevice* port = Find(devices, "COM201");
  ASSERT_NE(port, nullptr);
  // The mapped name is listed upper-cased, ahead of the port's own name.
  EXPECT_EQ(port->comNames, std::vector<std::string>({"COM7", "COM201"}));
  // A name for a port that is not there is an entry of its own, last.
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices.back().device, "COM209");
  EXPECT_EQ(devices.back().kind, PortKind::Missing);
  EXPECT_EQ(devices.back().comNames, std::vector<std::string>({"COM8"}));
  EXPECT_EQ(PortLabel(devices.back()), "COM209, not present");
}

TEST(WindowsPortDiscovery, NamesOfAPort) {
  SerialDevice adapter;
  adapter.device = "COM12";
  adapter.vendorId = "0403";
  adapter.productId = "6001";
  adapter.kind = PortKind::Usb;
  const struct {
    const char* wanted;
    bool names;
  } cases[] = {
      {"COM12", true},         {"com12", true},          {"\\\\.\\COM12", true},
      {"usb:0403:6001", true}, {"USB:0403:6001", true},  {"COM1", false},
      {"COM120", false},       {"usb:0403:6015", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesDevice(c.wanted, adapter), c.names) << c.wanted;

  EXPECT_EQ(PresentDevicePath("COM12"), "COM12");  // a name as it is
  EXPECT_EQ(PresentDevicePath("usb:dead:beef"), "");
  EXPECT_EQ(PortLabel(adapter), "COM12, 0403:6001");
}

TEST(WindowsPortDiscovery, SerialNumberFromTheInstanceId) {
  const struct {
    const char* instanceId;
    const char* serial;
  } cases[] = {
      {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
      {"USB\\VID_1D6B&PID_0104\\0123456789", "0123456789"},
      // A number the system made up for a device without one.
      {"USB\\VID_1D6B&PID_0104&MI_00\\6&2C4A1B3&0&0000", ""},
      {"USB\\VID_1D6B&PID_0104", ""},
      // The FTDI driver's, with its port letter after the number.
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BI"},
      {"FTDIBUS\\VID_0403+PID_6010+FT4XYZB\\0000", "FT4XYZ"},
      {"FTDIBUS\\VID_0403+PID_6001\\0000", ""},
      {"ACPI\\PNP0501\\1", ""},
  };
  // Expected: the last part of a USB id, or for FTDIBUS the third +-separated field less its final
  // port letter. Ids the system made up, and ids with too few parts, give an empty string.
  for (const auto& c : cases) EXPECT_EQ(SerialInInstanceId(c.instanceId), c.serial) << c.instanceId;
}

}  // namespace
}  // namespace qnv::platform
