#pragma once

#include "link/result_code.h"
#include "session/session.h"

namespace qnv {

// The DL. Bootloader job: speed stage, then the boot loader at the chosen
// speed, over the session's connection link. The outcome is in the log and
// the message boxes; the window ends disconnected either way. RC_OK when
// the boot loader went out, else the failing transfer's code.
ResultCode BootloaderDownload(Session& session);

}  // namespace qnv
