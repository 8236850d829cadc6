/*
 * Names the Device Manager settings path to a port's latency timer.
 */
#include "platform/latency_hint.h"

namespace qnv::platform {

std::string LowerLatencyHint(const std::string& device) {
  std::string name = device;
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  return "Device Manager, " + name +
         ", Properties, Port Settings, Advanced, Latency Timer (msec): 1";
}

}  // namespace qnv::platform
