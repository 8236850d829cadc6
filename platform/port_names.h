#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qnv::platform {

// Port names as the operator knows them ("COM3") mapped to device paths.
// Keys are compared without regard to case.
using PortMap = std::map<std::string, std::string>;

// Number n of a "COMn" name (case-insensitive, digits only), 0 when the name
// is not one.
int ComPortNumber(std::string_view name);

// A name that is already a device path, used as it is: any name with a '/'
// ("/dev/...", "./my-port"); on Windows also one with a '\\'
// ("\\.\COM12").
bool IsDevicePath(std::string_view name);

// What an unmapped "COMn" opens: /dev/ttyS(n-1) on Linux, \\.\COMn on
// Windows. n >= 1.
std::string ComPortDevice(int number);

// The port as the operator knows it: "COM7" for \\.\COM7 on Windows; any
// other device path as it is.
std::string PortShownName(const std::string& devicePath);

// "COMn" resolves through the map; an unmapped COMn becomes ComPortDevice(n);
// a name that is already a path (IsDevicePath) is used as it is. Anything
// else resolves to "" (no usable port).
std::string ResolvePortName(const std::string& name, const PortMap& portMap);

// The process-wide map used by the serial link (filled from the settings
// file or the command line).
void SetPortMap(PortMap portMap);
PortMap CurrentPortMap();
std::string ResolvePortName(const std::string& name);

}  // namespace qnv::platform
