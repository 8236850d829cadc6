/*
 * Builds the shell command that writes 1 to the adapter's sysfs latency_timer.
 */
#include "platform/latency_hint.h"
#include "platform/path_text.h"

namespace qnv::platform {

std::string LowerLatencyHint(const std::string& device) {
  // Only the file name is kept: /dev/ttyUSB0 gives ttyUSB0.
  const std::string tty = PathText(PathFromText(device).filename());
  return "echo 1 | sudo tee /sys/class/tty/" + tty +
         "/device/latency_timer (the package's udev rule does it when the adapter is plugged in)";
}

}  // namespace qnv::platform
