#pragma once

#include <string>

namespace qnv::platform {

// How the operator lowers a USB serial adapter's latency timer, for the log
// line that says the port holds the phone's answers too long: on Linux
// through the device's sysfs attribute (the package's udev rule does it at
// plug-in), on Windows in the port's advanced settings in Device Manager.
std::string LowerLatencyHint(const std::string& device);

}  // namespace qnv::platform
