#pragma once

#include <cstdint>

#include "link/result_code.h"
#include "session/operator_view.h"
#include "session/session.h"

namespace qnv {

// Shows the chip name in the NOR or NAND status box, chosen by the byte, not
// by the question asked. False (and nothing shown) for an unknown byte.
bool ShowFlashType(OperatorView& view, uint8_t code);

// The message box of a failed loader, driver or boot-loader download.
void ShowLoaderFailure(OperatorView& view, ResultCode rc);

// Driver steps that UART jobs run before their own work, on the session's
// connection link (name and speed set by the last ConnectTarget). They store
// the phone's flash-type answer in session.flashTypeByte, add their time to
// session.progress.totalElapsedSeconds and set session.driverState.
[[nodiscard]] bool NorDriverDownload(Session& session);
[[nodiscard]] bool NandDriverDownload(Session& session);

}  // namespace qnv
