/*
 * Gives the override when one is set, or else COMn from the 0-based index.
 */
#include "jobs/session.h"

namespace qnv {

std::string Session::PortName() const {
  if (!portNameOverride.empty()) return portNameOverride;
  if (comPortIndex < 0) return "";
  return "COM" + std::to_string(comPortIndex + 1);
}

}  // namespace qnv
