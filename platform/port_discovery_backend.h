#pragma once

#include <string>
#include <vector>

#include "platform/port_discovery.h"

namespace qnv::platform {

// Whether `wanted`, a name of a port (no usb:VVVV:PPPP identity), names
// `device` as the system knows its ports.
bool NamesSamePort(const std::string& wanted, const SerialDevice& device);

// The list as discovery gives it: each device's COM names by number, then the
// COM names that match no device, by their first number.
std::vector<SerialDevice> InPortOrder(std::vector<SerialDevice> devices,
                                      std::vector<SerialDevice> unmatched);

}  // namespace qnv::platform

namespace qnv::platform {

// Windows: the port a name gives as the system knows it, "COM5" for "com5"
// and "\\.\COM5"; what its session lock and its listing compare.
std::string ComPortKey(const std::string& name);

// Windows: the serial number in a device's instance id; "" when it has none.
std::string SerialInInstanceId(const std::string& instanceId);

}  // namespace qnv::platform
