/*
 * POSIX forms: a slash marks a path, COM1 opens /dev/ttyS0, and paths are shown as they are.
 */
#include <string>

#include "platform/port_names.h"

namespace qnv::platform {

bool IsDevicePath(std::string_view name) {
  return name.find('/') != std::string_view::npos;
}

std::string ComPortDevice(int number) {
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string PortShownName(const std::string& devicePath) {
  return devicePath;
}

}  // namespace qnv::platform
