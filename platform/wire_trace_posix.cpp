/*
 * POSIX backs the trace header: getpid gives the process id, and gmtime_r gives UTC time, with
 * null meaning none.
 */
#include <unistd.h>

#include "platform/wire_trace_backend.h"

namespace qnv::platform {

unsigned long wire_trace_backend::ProcessId() {
  return static_cast<unsigned long>(::getpid());
}

bool wire_trace_backend::UtcTime(std::time_t when, std::tm* out) {
  return ::gmtime_r(&when, out) != nullptr;
}

}  // namespace qnv::platform
