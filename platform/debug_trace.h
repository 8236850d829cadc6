#pragma once

#include <string_view>

namespace qnv::platform {

// Developer trace lines ("Updater: ..."): off by default, standard error when
// enabled. Never the operator's log.
void SetDebugTraceEnabled(bool enabled);
bool DebugTraceEnabled();
void DebugTrace(std::string_view line);

}  // namespace qnv::platform
