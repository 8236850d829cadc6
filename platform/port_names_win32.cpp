#include <string>

#include "platform/port_names.h"

namespace qnv::platform {

namespace {

// The prefix that opens a device by its name, whatever its number: plain
// "COM10" and above are not found without it.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

}  // namespace

bool IsDevicePath(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos;
}

std::string ComPortDevice(int number) {
  return std::string(kDevicePrefix) + "COM" + std::to_string(number);
}

std::string PortShownName(const std::string& devicePath) {
  const std::string_view path = devicePath;
  if (path.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    const std::string_view name = path.substr(kDevicePrefix.size());
    if (ComPortNumber(name) > 0) return "COM" + std::string(name.substr(3));
  }
  return devicePath;
}

}  // namespace qnv::platform
