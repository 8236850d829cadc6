/*
 * Windows backs the trace header with GetCurrentProcessId, and with gmtime_s, which returns zero
 * on success.
 */
#include <windows.h>

#include "platform/wire_trace_backend.h"

namespace qnv::platform {

unsigned long wire_trace_backend::ProcessId() {
  return GetCurrentProcessId();
}

bool wire_trace_backend::UtcTime(std::time_t when, std::tm* out) {
  return gmtime_s(out, &when) == 0;
}

}  // namespace qnv::platform
