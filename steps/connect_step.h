#pragma once

#include "session/session.h"

namespace qnv {

// The two lines that open a connect in the log: the heading, and the port
// about to be opened ("COM3", or the device path the operator named, shown
// on one line).
void LogConnecting(Session& session);

// Result of ConnectTarget.
using ConnectStatus = int;
enum : int {
  CONNECT_OK = 0,
  CONNECT_TIMEOUT = 1,            // no boot signal or no acknowledgement
  CONNECT_WRONG_SPEED = 2,        // the speed choice is not 115K, 460K or 921K
  CONNECT_PORT_ERROR = -1,        // port not opened, or the start signal not written
  CONNECT_WRONG_BYTE = -2,        // a wrong byte instead of the signal or the ACK
  CONNECT_NO_PORT = -3,           // no usable port chosen
  CONNECT_USB_NOT_DETECTED = -4,  // the phone's USB port did not appear
};

// Catches the phone's boot code on the chosen port and puts it into download
// mode. Over USB it then uploads the USB flash loader and checks the NOR and
// NAND flash types. Logs every step; sets session.connected on success.
// The port is closed again before it returns. Runs on the job's worker.
[[nodiscard]] ConnectStatus ConnectTarget(Session& session);

// Flash driver change: tells a running driver (UART) to give way so another
// can be loaded. The session's driver state becomes DRIVER_NONE. `downloadChoice` is the
// window's item index: after a successful exchange for items 1, 4 and 7 the
// window is left busy for the job that follows.
void ReconnectTarget(Session& session, int downloadChoice);

// On the worker, before a job that needs `neededDriver` (DRIVER_NOR or
// DRIVER_NAND): a running driver of the other flash gives way
// (ReconnectTarget) and the phone is left without a driver.
void DropOtherDriver(Session& session, int downloadChoice, uint8_t neededDriver);

// The Disconnect button: forgets the phone and the driver state.
void DisconnectTarget(Session& session);

}  // namespace qnv
