/*
 * Joins holders with ", ", each as "pid N", followed by its command in parentheses when one is
 * known.
 */
#include "platform/port_open_error.h"

#include <string>

namespace qnv::platform {

std::string HolderList(const std::vector<PortHolder>& holders) {
  std::string list;
  for (const PortHolder& holder : holders) {
    if (!list.empty()) list += ", ";
    list += "pid " + std::to_string(holder.pid);
    if (!holder.command.empty()) list += " (" + holder.command + ")";
  }
  return list;
}

}  // namespace qnv::platform
