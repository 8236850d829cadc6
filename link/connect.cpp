/*
 * Brings a phone from power-on into a state where flash jobs can follow, and takes that state down
 * again. ConnectTarget runs one Connection over the session's connection link. It opens the port
 * at 115,200: over UART with even parity, over USB by polling until the phone's port appears. It
 * then waits for the boot signal, sends the download-start byte and waits for that byte to come
 * back. Over UART it closes the port and marks the session connected; over USB it first reopens at
 * the chosen speed, streams the USB flash loader and checks the NOR and NAND flash types.
 * ReconnectTarget and DisconnectTarget reset DriverState and the window around these steps.
 */
#include "link/connect.h"

#include <cstdint>
#include <memory>

#include "link/flash_commands.h"
#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "link/target_images.h"
#include "platform/clock.h"
#include "platform/port_names.h"

namespace qnv {

namespace {

// While the phone's USB port is polled, a mark is shown every so many tries.
constexpr int USB_ATTEMPTS_PER_MARK = 5;

// Receives single bytes until `wanted` arrives. True when it did; otherwise
// *last holds the last byte received (0xFF when none came).
bool WaitForByte(SerialLink& link, uint8_t wanted, uint8_t timeoutFactor, uint8_t* last) {
  *last = 0xFF;
  // The loop ends only on the wanted byte or a failed receive; any other byte is kept in *last and
  // skipped, so a stream of wrong bytes keeps it waiting until silence.
  for (;;) {
    uint8_t byte = *last;
    if (LinkReceive(link, &byte, 1, timeoutFactor) != RC_OK) return false;
    *last = byte;
    if (byte == wanted) return true;
  }
}

// Holds the session, its view and its connection link for one connect attempt; Run is the only
// entry and drives every step in order.
class Connection {
 public:
  explicit Connection(Session& session)
      : session_(session), view_(*session.view), link_(session.connectionLink) {}

  // An empty or unresolvable port name returns before the link is reset or opened; later failures
  // mostly go through Fail, which closes the port.
  ConnectStatus Run() {
    view_.EnterBusyState();
    const std::string name = session_.PortName();
    if (name.empty() || platform::ResolvePortName(name).empty()) return CONNECT_NO_PORT;

    link_.Reset();
    link_.portName = name;
    link_.baudCode = session_.ChosenBaudCode();
    // The chosen speed is kept here because link_.baudCode is overwritten for the boot handshake;
    // only the USB path uses it again, when it reopens for the loader.
    const BaudCode selected = link_.baudCode;
    if (!IsOfferedSpeed(selected)) return Fail(CONNECT_WRONG_SPEED);
    // The boot code always talks at 115,200.
    link_.baudCode = BAUD_115200;

    const bool usb = session_.linkMode == LINK_USB;
    if (usb) {
      if (const ConnectStatus status = OpenUsbPort(); status != CONNECT_OK) return status;
    } else {
      // The settle pause follows the open whether or not it worked, so even a failed UART open
      // waits before reporting.
      const ResultCode rc = PortOpen(link_, LinkParity::Even);
      platform::Pause(UART_OPEN_SETTLE_MS, link_.cancel);
      if (rc != RC_OK) {
        view_.AppendLogColor(" Fail\n", LOG_RED);
        return CONNECT_PORT_ERROR;
      }
      view_.AppendLogColor("Success!!\n", LOG_BLUE);
    }

    view_.AppendLogColor("\n   - Turn on the target phone immediately!!!!\n", LOG_RED);
    view_.AppendLog("      Listen for the BOOT signal\t\t\t> > > ");
    uint8_t last = 0xFF;
    // *last tells the two failures apart: 0xFF means nothing arrived (time-out), any other value
    // means bytes came but never the boot signal. For example, 0x00 and then silence gives
    // CONNECT_WRONG_BYTE.
    if (!WaitForByte(link_, BOOT_SIGNAL, BOOT_SIGNAL_TIMEOUT, &last)) {
      if (last == 0xFF) {
        view_.AppendLogColor("FAIL\n", LOG_RED);
        view_.AppendLogColor("      (Check Comport connection & Bootloader existence)\n", LOG_BLUE);
        return Fail(CONNECT_TIMEOUT);
      }
      view_.AppendLogColor("Wrong code! Try again\n", LOG_RED);
      return Fail(CONNECT_WRONG_BYTE);
    }
    view_.AppendLogColor("OK\n", LOG_BLUE);

    view_.AppendLog("      Send the Download start signal\t\t> > > ");
    const uint8_t start = DOWNLOAD_START;
    size_t written = 0;
    // A write that moved nothing did not send the signal either.
    if (PortWriteOnce(link_, &start, 1, &written) != RC_OK || written != 1) {
      view_.AppendLogColor("FAIL\n", LOG_RED);
      return Fail(CONNECT_PORT_ERROR);
    }
    view_.AppendLogColor("OK\n", LOG_BLUE);

    view_.AppendLog("      Listen for the Download start ACK signal\t> > > ");
    // The phone acknowledges by sending DOWNLOAD_START back, so the same byte is waited for.
    if (!WaitForByte(link_, DOWNLOAD_START, DOWNLOAD_ACK_TIMEOUT, &last)) {
      if (last == 0xFF) {
        view_.AppendLogColor("Timeout\n", LOG_BLUE);
        view_.EnterIdleState();
        return Fail(CONNECT_TIMEOUT);
      }
      view_.AppendLogColor("Wrong code\n", LOG_BLUE);
      view_.EnterIdleState();
      return Fail(CONNECT_WRONG_BYTE);
    }
    view_.AppendLogColor("OK\n", LOG_BLUE);
    view_.SetStatusBox("  Connect", 4);

    // Over UART the handshake is the whole connect; no loader is sent and the port is closed.
    if (!usb) {
      view_.AppendLog("\n      UART Download Mode\t> > > ");
      PortClose(link_);
      session_.connected = true;
      return CONNECT_OK;
    }
    return UploadUsbLoader(selected);
  }

 private:
  // Shared failure exit: the window goes to the disconnected state and the port is closed before
  // the status is passed through.
  ConnectStatus Fail(ConnectStatus status) {
    view_.EnterDisconnectedState();
    PortClose(link_);
    return status;
  }

  // Polls for the phone's USB port for about 12 s.
  ConnectStatus OpenUsbPort() {
    PortClose(link_);  // not open yet: only its settle pause
    int attempts = 0;
    for (;;) {
      const ResultCode rc = PortOpen(link_, LinkParity::None);
      ++attempts;
      // A mark is shown on attempts 5, 10, 15 and so on.
      if (attempts % USB_ATTEMPTS_PER_MARK == 0) view_.AppendLogColor(">", LOG_BLUE);
      platform::Pause(USB_OPEN_RETRY_MS, link_.cancel);
      // The limit is checked after the pause and before the open result, so an open that first
      // succeeds past USB_OPEN_ATTEMPTS still counts as not detected.
      if (attempts > USB_OPEN_ATTEMPTS) {
        view_.AppendLogColor("\r      USB Comport is not detected\n", LOG_RED);
        view_.EnterDisconnectedState();
        PortClose(link_);
        return CONNECT_USB_NOT_DETECTED;
      }
      if (rc == RC_OK) break;
    }
    view_.AppendLogColor(" Comport Detected\n", LOG_BLUE);
    return CONNECT_OK;
  }

  // Reopens the USB port at the chosen speed, resetting the link but keeping its port name, then
  // streams the loader and checks both flashes.
  ConnectStatus UploadUsbLoader(BaudCode selected) {
    PortClose(link_);
    const std::string name = link_.portName;
    link_.Reset();
    link_.portName = name;
    link_.baudCode = selected;
    if (PortOpen(link_, LinkParity::None) != RC_OK) return Fail(CONNECT_PORT_ERROR);

    const LoaderImage& loader = UsbFlashLoaderImage;
    const size_t total = loader.Length();
    // One more piece than whole pieces fit; the last takes the remainder. With a piece size P, a
    // loader of 2P+5 bytes goes as P, P and 5; one of exactly 2P goes as P, P and an empty piece.
    const size_t pieces = total / USB_LOADER_PIECE_SIZE + 1;
    view_.AppendLog("\n      Send USB Flashloader image\t\t\t");
    size_t sent = 0;
    for (size_t i = 0; i < pieces; ++i) {
      const size_t size = i + 1 < pieces ? USB_LOADER_PIECE_SIZE : total % USB_LOADER_PIECE_SIZE;
      // A piece the phone did not take shows up in the flash checks below.
      LinkSend(link_, loader.Data() + i * USB_LOADER_PIECE_SIZE, size, USB_LOADER_TIMEOUT);
      view_.AppendLogColor(">", LOG_BLUE);
      sent += size;
      // Computed from the running total, so the last piece brings the bar to 100.
      const int percent = static_cast<int>(sent * 100 / total);
      session_.jobPercent = percent;
      view_.SetProgressPosition(percent);
    }
    view_.AppendLogColor(" OK\n", LOG_BLUE);
    // Gives the loader time to start before the first flash query.
    platform::Pause(USB_LOADER_START_MS, link_.cancel);

    view_.AppendLog("\n      Check NOR Flash ID & Initialize flash\t\t> > >");
    // NOR is checked before NAND; CheckFlash closes the port itself on failure, so its status is
    // returned directly.
    if (const ConnectStatus status = CheckFlash(false); status != CONNECT_OK) return status;
    view_.AppendLogColor(" OK\n", LOG_BLUE);
    view_.AppendLog("      Check NAND Flash ID & Initialize flash\t\t> > >");
    if (const ConnectStatus status = CheckFlash(true); status != CONNECT_OK) return status;
    view_.AppendLogColor(" OK\n", LOG_BLUE);
    view_.AppendLog("\r      USB Download mode -> ");
    PortClose(link_);
    session_.connected = true;
    return CONNECT_OK;
  }

  // An unknown type means the loader does not run: no answer at all counts
  // as a time-out, a byte outside the table as a wrong byte.
  ConnectStatus CheckFlash(bool nand) {
    // The send result is not checked; a lost query shows up as no answer below.
    QueryFlashId(link_, nand);
    uint8_t answer = FLASH_TYPE_UNKNOWN;
    const ResultCode rc = LinkReceive(link_, &answer, 1, USB_LOADER_TIMEOUT);
    // Success needs both a received byte and ShowFlashType accepting it.
    if (rc == RC_OK && ShowFlashType(view_, answer)) return CONNECT_OK;
    view_.AppendLogColor(" FAIL\n", LOG_RED);
    view_.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
    PortClose(link_);
    view_.EnterDisconnectedState();
    return rc == RC_OK ? CONNECT_WRONG_BYTE : CONNECT_TIMEOUT;
  }

  Session& session_;
  OperatorView& view_;
  SerialLink& link_;
};

}  // namespace

// A new Connection per call, so no state carries over from an earlier attempt.
ConnectStatus ConnectTarget(Session& session) {
  return Connection(session).Run();
}

// Over UART, opens a separate job link at 115,200, sends FC_Reconnect and releases the link
// whatever happened; over USB only the window is set idle.
void ReconnectTarget(Session& session, int downloadChoice) {
  OperatorView& view = *session.view;
  DriverState = DRIVER_NONE;
  bool created = false;
  bool sent = false;
  if (session.linkMode == LINK_UART) {
    view.AppendLogColor("\n   * Reconnecting (Flash Driver Change)", LOG_RED);
    view.AppendLog("\n    Open Comport\t\t\t\t> > > ");
    session.jobLink = LinkCreate(session.PortName(), BAUD_115200);
    if (!session.jobLink) {
      view.AppendLogColor("FAIL", LOG_RED);
    } else {
      created = true;
      view.AppendLogColor("OK", LOG_BLUE);
      platform::Pause(RECONNECT_OPEN_SETTLE_MS, session.jobLink->cancel);
      view.AppendLog("\n    Now Reconnecting\t\t\t> > > ");
      sent = SendReconnect(*session.jobLink) == RC_OK;
      view.AppendLogColor(sent ? "OK" : "FAIL", sent ? LOG_BLUE : LOG_RED);
    }
    // Released on both paths, including when LinkCreate gave nothing.
    LinkRelease(std::move(session.jobLink));
  } else {
    view.EnterIdleState();
  }
  view.SetControlEnabled(IDC_CANCEL, true);
  // Items 1, 4 and 7 go straight on with their job; the window stays busy.
  const bool continuing = downloadChoice == 1 || downloadChoice == 4 || downloadChoice == 7;
  // Over USB created stays false, so the window always goes idle there.
  if (!(created && sent && continuing)) view.EnterIdleState();
}

// Clears the running job, status labels and driver state; only over USB is the connection link
// closed and a settle pause taken.
void DisconnectTarget(Session& session) {
  OperatorView& view = *session.view;
  session.jobRunning = false;
  view.SetControlText(IDC_NOR_STATUS, "Disconnected");
  view.SetControlText(IDC_CONNECTION_STATUS, "Disconnected");
  DriverState = DRIVER_NONE;
  if (session.linkMode == LINK_USB) {
    PortClose(session.connectionLink);
    // Runs on the window thread, outside any job: not interruptible.
    platform::Pause(DISCONNECT_SETTLE_MS, nullptr);
  }
  session.connected = false;
  view.EnterDisconnectedState();
}

}  // namespace qnv
