#include "platform/port_names.h"

#include <gtest/gtest.h>

namespace qnv::platform {
namespace {

TEST(PortNamesWin32, ComNamesOpenAsDevicesAndShowAsTheOperatorKnowsThem) {
  const PortMap map = {{"COM3", "\\\\.\\COM9"}, {"COM6", ""}};
  const struct {
    const char* name;
    const char* opens;  // what ResolvePortName gives the serial port
    const char* shown;  // PortShownName of that
  } cases[] = {
      {"COM7", "\\\\.\\COM7", "COM7"},
      {"com12", "\\\\.\\COM12", "COM12"},  // any case; ten and above need the prefix
      {"COM3", "\\\\.\\COM9", "COM9"},     // mapped
      {"COM6", "\\\\.\\COM6", "COM6"},     // an empty mapping does not hide the port
      {"\\\\.\\COM5", "\\\\.\\COM5", "COM5"},
      {"\\\\.\\com5", "\\\\.\\com5", "COM5"},
      {"\\\\.\\LPT1", "\\\\.\\LPT1", "\\\\.\\LPT1"},  // a device path, but no COM port
      {"C:\\ports\\one", "C:\\ports\\one", "C:\\ports\\one"},
      {"/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"},
      {"", "", ""},
      {"COM0", "", ""},
      {"COMx", "", ""},
      {"LPT1", "", ""},
  };
  for (const auto& c : cases) {
    const std::string opens = ResolvePortName(c.name, map);
    EXPECT_EQ(opens, c.opens) << "name \"" << c.name << "\"";
    EXPECT_EQ(PortShownName(opens), c.shown) << "name \"" << c.name << "\"";
  }
}

TEST(PortNamesWin32, BothSlashesSeparatePaths) {
  EXPECT_TRUE(IsDevicePath("\\\\.\\COM1"));
  EXPECT_TRUE(IsDevicePath("a/b"));
  EXPECT_TRUE(IsDevicePath("a\\b"));
  EXPECT_FALSE(IsDevicePath("COM1"));
  EXPECT_EQ(ComPortDevice(1), "\\\\.\\COM1");
}

}  // namespace
}  // namespace qnv::platform
