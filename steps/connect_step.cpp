#include "steps/connect_step.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "items/download_items.h"
#include "link/boot_handshake.h"
#include "link/flash_commands.h"
#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/port_arrivals.h"
#include "platform/port_discovery.h"
#include "platform/port_names.h"
#include "platform/text_format.h"
#include "session/plain_log_text.h"
#include "session/port_notices.h"
#include "steps/driver_steps.h"
#include "steps/open_job_link.h"
#include "steps/port_open_hint.h"
#include "steps/step_line.h"

namespace qnv {

namespace {

// While the phone's USB port is polled, a mark is shown every so many tries.
constexpr int USB_ATTEMPTS_PER_MARK = 5;

// The wait after a try that found no port: the retry pause, but with a short
// time scale no less than the tries need to spread over the silence floor,
// so that a busy machine that holds the phone back does not end the search
// early. At the real timing the retry pause is the longer one.
double UsbRetryWaitMs() {
  const double searchMs =
      std::min(IDLE_SILENCE_FLOOR_MS, static_cast<double>(USB_OPEN_ATTEMPTS) * USB_OPEN_RETRY_MS);
  return std::max(platform::ScaledMs(USB_OPEN_RETRY_MS), searchMs / USB_OPEN_ATTEMPTS);
}

class Connection {
 public:
  explicit Connection(Session& session)
      : session_(session), view_(*session.view), link_(session.connectionLink) {}

  ConnectStatus Run() {
    view_.EnterBusyState();
    const std::string name = session_.PortName();
    if (name.empty() || platform::ResolvePortName(name).empty()) return CONNECT_NO_PORT;

    link_.Reset();
    link_.portName = name;
    link_.baudCode = session_.ChosenBaudCode();
    const BaudCode selected = link_.baudCode;
    if (!IsOfferedSpeed(selected)) return Fail(CONNECT_WRONG_SPEED);
    // The boot code always talks at 115,200.
    link_.baudCode = BAUD_115200;

    const bool usb = session_.linkMode == LINK_USB;
    if (usb) {
      if (const ConnectStatus status = OpenUsbPort(); status != CONNECT_OK) return status;
    } else {
      const ResultCode rc = PortOpen(link_, LinkParity::Even);
      platform::Pause(UART_OPEN_SETTLE_MS, link_.cancel);
      if (rc != RC_OK) {
        view_.AppendLogColor(" Fail\n", LOG_RED);
        ShowPortOpenHint(view_);
        return CONNECT_PORT_ERROR;
      }
      view_.AppendLogColor("Success!!\n", LOG_BLUE);
    }
    WarnIfSlowAdapter(session_, link_);

    view_.AppendLogColor("\n   - Turn on the target phone immediately!!!!\n", LOG_RED);
    uint8_t last = 0xFF;
    const StepLine boot(view_, "      Listen for the BOOT signal\t\t\t> > > ");
    if (WaitForBootSignal(link_, &last) != RC_OK) {
      if (link_.PortGone()) {
        boot.Fail();
        return Fail(CONNECT_PORT_ERROR);
      }
      if (last == 0xFF) {
        boot.Fail();
        view_.AppendLogColor("      (Check Comport connection & Bootloader existence)\n", LOG_BLUE);
        return Fail(CONNECT_TIMEOUT);
      }
      boot.CloseWith("Wrong code! Try again\n", LOG_RED);
      return Fail(CONNECT_WRONG_BYTE);
    }
    boot.Ok();

    const StepLine start(view_, "      Send the Download start signal\t\t> > > ");
    if (SendDownloadStart(link_) != RC_OK) {
      start.Fail();
      return Fail(CONNECT_PORT_ERROR);
    }
    start.Ok();

    const StepLine ack(view_, "      Listen for the Download start ACK signal\t> > > ");
    if (WaitForDownloadAck(link_, &last) != RC_OK) {
      if (link_.PortGone()) {
        ack.Fail();
        return Fail(CONNECT_PORT_ERROR);
      }
      const bool silent = last == 0xFF;
      ack.CloseWith(silent ? "Timeout\n" : "Wrong code\n", LOG_BLUE);
      view_.EnterIdleState();
      return Fail(silent ? CONNECT_TIMEOUT : CONNECT_WRONG_BYTE);
    }
    ack.Ok();
    view_.SetStatusBox("  Connect", StatusBoxStyle::NandRed);

    if (!usb) {
      view_.AppendLog("\n      UART Download Mode\t> > > ");
      PortClose(link_);
      session_.connected = true;
      return CONNECT_OK;
    }
    return UploadUsbLoader(selected);
  }

 private:
  ConnectStatus Fail(ConnectStatus status) {
    view_.EnterDisconnectedState();
    PortClose(link_);
    return status;
  }

  // Waits for the phone's USB port for about 12 s: 121 tries, 100 ms apart.
  // A try that fails waits for the port to appear (udev) instead of just
  // pausing, and the port is opened the moment it does; where udev does not
  // run, the tries alone find it.
  ConnectStatus OpenUsbPort() {
    PortClose(link_);  // not open yet: only its settle pause
    // Watched from before the first try, so a port that appears between a
    // failed try and the wait is not missed.
    platform::PortArrivals arrivals;
    const std::string wanted = platform::ResolvePortName(link_.portName);
    int attempts = 0;
    for (;;) {
      const ResultCode rc = PortOpen(link_, LinkParity::None);
      ++attempts;
      if (attempts % USB_ATTEMPTS_PER_MARK == 0) view_.AppendLogColor(">", LOG_BLUE);
      std::string arrived;
      if (rc == RC_OK) {
        platform::Pause(USB_OPEN_RETRY_MS, link_.cancel);
      } else {
        arrived = arrivals.WaitFor(wanted, UsbRetryWaitMs(), link_.cancel);
      }
      // A port that appeared under another name than the one mapped (a
      // usb:VVVV:PPPP entry) is opened by its node for this connection.
      if (!arrived.empty()) link_.portName = arrived;
      if (attempts > USB_OPEN_ATTEMPTS) {
        view_.AppendLogColor("\r      USB Comport is not detected\n", LOG_RED);
        ShowPortOpenHint(view_);
        view_.EnterDisconnectedState();
        PortClose(link_);
        return CONNECT_USB_NOT_DETECTED;
      }
      if (rc == RC_OK) break;
    }
    view_.AppendLogColor(" Comport Detected\n", LOG_BLUE);
    return CONNECT_OK;
  }

  ConnectStatus UploadUsbLoader(BaudCode selected) {
    PortClose(link_);
    const std::string name = link_.portName;
    link_.Reset();
    link_.portName = name;
    link_.baudCode = selected;
    if (PortOpen(link_, LinkParity::None) != RC_OK) return Fail(CONNECT_PORT_ERROR);

    view_.AppendLog("\n      Send USB Flashloader image\t\t\t");
    // A piece the phone did not take shows up in the flash checks below.
    (void)SendUsbFlashLoader(link_, [this](size_t sent, size_t total) {
      view_.AppendLogColor(">", LOG_BLUE);
      const int percent = static_cast<int>(sent * 100 / total);
      session_.progress.percent = percent;
      view_.SetProgressPosition(percent);
    });
    // A port that went away took the rest of the loader with it: nothing to
    // wait for.
    if (link_.PortGone()) {
      view_.AppendLogColor(" FAIL\n", LOG_RED);
      return Fail(CONNECT_PORT_ERROR);
    }
    view_.AppendLogColor(" OK\n", LOG_BLUE);
    platform::Pause(USB_LOADER_START_MS, link_.cancel);

    if (const ConnectStatus status =
            CheckFlash("\n      Check NOR Flash ID & Initialize flash\t\t> > >", false);
        status != CONNECT_OK) {
      return status;
    }
    if (const ConnectStatus status =
            CheckFlash("      Check NAND Flash ID & Initialize flash\t\t> > >", true);
        status != CONNECT_OK) {
      return status;
    }
    view_.AppendLog("\r      USB Download mode -> ");
    PortClose(link_);
    session_.connected = true;
    return CONNECT_OK;
  }

  // An unknown type means the loader does not run: no answer at all counts
  // as a time-out, a byte outside the table as a wrong byte.
  ConnectStatus CheckFlash(std::string_view text, bool nand) {
    const StepLine line(view_, text, kVerdictSpaced);
    uint8_t answer = FLASH_TYPE_UNKNOWN;
    const ResultCode rc = ReadFlashType(link_, nand, &answer);
    if (rc == RC_OK && ShowFlashType(view_, answer)) {
      line.Ok();
      return CONNECT_OK;
    }
    line.Fail();
    view_.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
    const bool gone = link_.PortGone();
    PortClose(link_);
    view_.EnterDisconnectedState();
    if (gone) return CONNECT_PORT_ERROR;
    return rc == RC_OK ? CONNECT_WRONG_BYTE : CONNECT_TIMEOUT;
  }

  Session& session_;
  OperatorView& view_;
  SerialLink& link_;
};

// The port as the connect's line names it: the device that is opened. A COM
// name that the port map sends to a device shows that device with the name
// after it ("/dev/ttyUSB0 (COM3)"), and a usb:VVVV:PPPP entry the node it has
// now when the phone's port is there; a COM name the map leaves alone opens
// its ttyS and is shown as it always was ("COM3"), and so is a device path.
std::string PortShown(const Session& session) {
  const std::string name = session.PortName();
  if (!session.portNameOverride.empty() || platform::ComPortNumber(name) <= 0) return name;
  const std::string mapped = platform::ResolvePortName(name);
  if (mapped.empty() || mapped == platform::ResolvePortName(name, {})) return name;
  const std::string present = platform::PresentDevicePath(mapped);
  return (present.empty() ? mapped : present) + " (" + name + ")";
}

}  // namespace

ConnectStatus ConnectTarget(Session& session) {
  session.view->StepStarted(JobStep::Connect);
  const ConnectStatus status = Connection(session).Run();
  // The connect status is not a result code; the port error is the nearest
  // one for every way the handshake can fail.
  session.view->StepEnded(JobStep::Connect,
                          status == CONNECT_OK
                              ? JobResult::Success()
                              : JobResult::Failure(JobStep::Connect, RC_COM_PORT_ERROR));
  return status;
}

void DropOtherDriver(Session& session, int downloadChoice, uint8_t neededDriver) {
  const uint8_t other = neededDriver == DRIVER_NOR ? DRIVER_NAND : DRIVER_NOR;
  if (session.driverState.load() != other) return;
  ReconnectTarget(session, downloadChoice);
  session.driverState.store(DRIVER_NONE);
}

void ReconnectTarget(Session& session, int downloadChoice) {
  OperatorView& view = *session.view;
  session.driverState = DRIVER_NONE;
  bool created = false;
  bool sent = false;
  if (session.linkMode == LINK_UART) {
    view.AppendLogColor("\n   * Reconnecting (Flash Driver Change)", LOG_RED);
    if (OpenJobLink(session, BAUD_115200, 0)) {
      created = true;
      platform::Pause(RECONNECT_OPEN_SETTLE_MS, session.jobLink->cancel);
      const StepLine reconnect(view, "\n    Now Reconnecting\t\t\t> > > ", kVerdictInline);
      sent = SendReconnect(*session.jobLink) == RC_OK;
      reconnect.Close(sent);
    }
    LinkRelease(std::move(session.jobLink));
  } else {
    view.EnterIdleState();
  }
  view.SetCancelEnabled(true);
  // The whole-flash rows go straight on with their job; the window stays busy.
  const bool continuing = downloadChoice == CHOICE_ALL_NAND || downloadChoice == CHOICE_ALL_NOR ||
                          downloadChoice == CHOICE_ALL_NOR_NAND;
  if (!(created && sent && continuing)) view.EnterIdleState();
}

void LogConnecting(Session& session) {
  OperatorView& view = *session.view;
  view.AppendLogColor("\n  * Connecting to target phone", LOG_RED);
  view.AppendLogColor(
      StrPrintf("\n     Try to open %s\t>", VisibleName(PortShown(session)).c_str()), LOG_BLUE);
}

void DisconnectTarget(Session& session) {
  OperatorView& view = *session.view;
  session.jobRunning = false;
  view.SetField(ViewField::NorStatus, "Disconnected");
  view.SetField(ViewField::ConnectionStatus, "Disconnected");
  session.driverState = DRIVER_NONE;
  if (session.linkMode == LINK_USB) {
    PortClose(session.connectionLink);
    // Runs on the window thread, outside any job: not interruptible.
    platform::Pause(DISCONNECT_SETTLE_MS, nullptr);
  }
  session.connected = false;
  view.EnterDisconnectedState();
}

}  // namespace qnv
