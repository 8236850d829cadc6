/*
 * Waits for the port a map entry names, filtering arrivals through NamesDevice; gives its node, or
 * "" on timeout or cancel.
 */
#include "platform/port_arrivals.h"

namespace qnv::platform {

std::string PortArrivals::WaitFor(const std::string& wanted, double timeoutMs,
                                  const CancelToken* cancel) {
  const auto arrived =
      WaitFor([&wanted](const SerialDevice& device) { return NamesDevice(wanted, device); },
              timeoutMs, cancel);
  return arrived ? arrived->device : "";
}

}  // namespace qnv::platform
