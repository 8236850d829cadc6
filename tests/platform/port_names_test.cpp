#include "platform/port_names.h"

#include <gtest/gtest.h>

namespace qnv::platform {
namespace {

TEST(PortNames, ResolvesComNamesPathsAndRejectsTheRest) {
  const PortMap map = {{"COM3", "/dev/ttyUSB0"}, {"com5", "/dev/ttyACM1"}, {"COM6", ""}};
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"COM3", "/dev/ttyUSB0"},  // mapped
      {"com3", "/dev/ttyUSB0"},  // the operator's spelling does not matter
      {"COM5", "/dev/ttyACM1"},  // key stored in lower case
      {"COM4", "/dev/ttyS3"},    // unmapped: the n-th on-board port
      {"COM1", "/dev/ttyS0"},
      {"COM6", "/dev/ttyS5"},        // an empty mapping does not hide the port
      {"/dev/pts/7", "/dev/pts/7"},  // a path is used as it is
      {"./my-port", "./my-port"},
      {"", ""},
      {"COM", ""},
      {"COM0", ""},
      {"COMx", ""},
      {"COM3 ", ""},
      {"ttyUSB0", ""},
      {"LPT1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePortName(c.name, map), c.expected) << "name \"" << c.name << "\"";
  }
}

TEST(PortNames, ProcessWideMapIsUsedByTheOneArgumentForm) {
  const PortMap saved = CurrentPortMap();
  SetPortMap({{"COM3", "/dev/ttyUSB2"}});
  EXPECT_EQ(ResolvePortName("COM3"), "/dev/ttyUSB2");
  EXPECT_EQ(ResolvePortName("COM4"), "/dev/ttyS3");
  SetPortMap({});
  EXPECT_EQ(ResolvePortName("COM3"), "/dev/ttyS2");
  SetPortMap(saved);
}

}  // namespace
}  // namespace qnv::platform
