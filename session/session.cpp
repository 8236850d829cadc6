/*
 * Wires the connection link into WatchPortLoss and ReportOpenFailures at construction, and names
 * the port from the override, else from the index (index 2 gives "COM3").
 */
#include "session/session.h"

#include "session/port_notices.h"

namespace qnv {

Session::Session() {
  WatchPortLoss(*this, connectionLink);
  ReportOpenFailures(*this, connectionLink);
}

std::string Session::PortName() const {
  if (!portNameOverride.empty()) return portNameOverride;
  if (comPortIndex < 0) return "";
  return "COM" + std::to_string(comPortIndex + 1);
}

}  // namespace qnv
