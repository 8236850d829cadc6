#pragma once

#include <string_view>

namespace qnv::platform {

// Developer trace lines ("Updater: ..."): off by default, standard error when
// enabled. Never the operator's log. While a wire trace runs, every line
// also goes into it as a "debug" line, whether enabled or not.
void SetDebugTraceEnabled(bool enabled);
bool DebugTraceEnabled();
void DebugTrace(std::string_view line);

}  // namespace qnv::platform
