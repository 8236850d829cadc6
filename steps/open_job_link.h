#pragma once

#include <cstdint>

#include "link/baud_code.h"
#include "session/session.h"

namespace qnv {

// Opens the session's job link at `speed` under the log's one line for it,
// "\n    Open Comport\t\t\t\t> > > ": "OK" (the next line brings its own
// break) and the watch for a lost port when it opened; "FAIL" and what the
// operator can do about it when not. `pauseMs` runs between the line and the
// open: over the cable the phone needs a moment before its port opens again.
// False when no link was opened.
[[nodiscard]] bool OpenJobLink(Session& session, BaudCode speed, uint32_t pauseMs);

}  // namespace qnv
