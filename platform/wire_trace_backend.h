#pragma once

#include <ctime>

// What the wire trace's first line asks of the system it runs on.
namespace qnv::platform::wire_trace_backend {

unsigned long ProcessId();
// The UTC calendar time of `when`; false when it has none.
bool UtcTime(std::time_t when, std::tm* out);

}  // namespace qnv::platform::wire_trace_backend
