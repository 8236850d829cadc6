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

// "COMn" resolves through the map; an unmapped COMn becomes /dev/ttyS(n-1);
// a name that is already a path ("/dev/..." or any name with a '/') is used
// as it is. Anything else resolves to "" (no usable port).
std::string ResolvePortName(const std::string& name, const PortMap& portMap);

// The process-wide map used by the serial link (filled from the settings
// file or the command line).
void SetPortMap(PortMap portMap);
PortMap CurrentPortMap();
std::string ResolvePortName(const std::string& name);

}  // namespace qnv::platform
