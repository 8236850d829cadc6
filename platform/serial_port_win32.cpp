#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/line_settings.h"
#include "platform/port_names.h"
#include "platform/port_open_error.h"
#include "platform/serial_port.h"
#include "platform/windows_text_win32.h"
#include "platform/wire_trace.h"

namespace qnv::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool Cancelled(const CancelToken* cancel) {
  return cancel && cancel->IsRequested();
}

// Errors of a read, write or status call that mean the device itself is
// gone: an unplugged USB adapter, a driver that aborts its requests when it
// loses the device, a hung-up pseudo-terminal under Wine (ERROR_NOT_READY).
// An aborted request counts only when the port did not cancel it itself.
bool DeviceGoneError(DWORD error) {
  switch (error) {
    case ERROR_OPERATION_ABORTED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

// One overlapped request with its own completion event.
struct Overlapped {
  OVERLAPPED ov{};
  Overlapped() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (ov.hEvent) ::CloseHandle(ov.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
};

enum class Wait { Ready, TimedOut, Cancelled, Gone, Failed };

// How a pending request ended, and the bytes it moved.
struct IoEnd {
  Wait how = Wait::Failed;
  DWORD bytes = 0;
  DWORD error = 0;
};

// Cancels a pending request and waits until the driver lets go of it: the
// buffer it reads into or writes from must outlive it. Returns the bytes it
// moved before it ended.
DWORD StopIo(HANDLE port, Overlapped& io) {
  ::CancelIoEx(port, &io.ov);
  DWORD moved = 0;
  ::GetOverlappedResult(port, &io.ov, &moved, TRUE);
  return moved;
}

// Waits for a pending request until it completes, the deadline passes or
// the job is cancelled; the request is over when this returns.
IoEnd AwaitIo(HANDLE port, Overlapped& io, Clock::time_point deadline, const CancelToken* cancel) {
  const HANDLE wake = cancel ? cancel->WakeHandle() : nullptr;
  const HANDLE events[2] = {io.ov.hEvent, wake};
  for (;;) {
    DWORD ms = WholeMsUntil(deadline);
    // A token without an event is looked at between short waits.
    if (cancel && !wake) ms = std::min<DWORD>(ms, 10);
    const DWORD r = ::WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, ms);
    if (r == WAIT_OBJECT_0) {
      IoEnd end;
      if (::GetOverlappedResult(port, &io.ov, &end.bytes, FALSE)) {
        end.how = Wait::Ready;
      } else {
        end.error = ::GetLastError();
      }
      return end;
    }
    if (r == WAIT_FAILED) {
      IoEnd end;
      end.error = ::GetLastError();
      end.bytes = StopIo(port, io);
      return end;
    }
    if (Cancelled(cancel)) return {Wait::Cancelled, StopIo(port, io), 0};
    if (Clock::now() >= deadline) return {Wait::TimedOut, StopIo(port, io), 0};
  }
}

// Sleeps ms, or less when the job is cancelled.
void PauseStep(const CancelToken* cancel, DWORD ms) {
  const HANDLE wake = cancel ? cancel->WakeHandle() : nullptr;
  if (wake) {
    ::WaitForSingleObject(wake, ms);
  } else {
    ::Sleep(ms);
  }
}

// How a wait for input learns that bytes arrived: the driver's receive
// event, or, where that event does not wait (Wine reports it at once on a
// pseudo-terminal), a look at the input queue every millisecond.
struct InputWatch {
  bool polling = false;
  int emptyEvents = 0;  // receive events in a row that found no byte
};

// Waits until input is queued (Ready), the deadline passes or the job is
// cancelled. A device that went away fails the look at the queue (a
// hung-up pseudo-terminal under Wine too): Gone.
Wait WaitForInput(HANDLE port, Clock::time_point deadline, const CancelToken* cancel,
                  InputWatch& watch) {
  for (;;) {
    if (Cancelled(cancel)) return Wait::Cancelled;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port, &errors, &status)) {
      return DeviceGoneError(::GetLastError()) ? Wait::Gone : Wait::Failed;
    }
    if (status.cbInQue > 0) return Wait::Ready;
    if (Clock::now() >= deadline) return Wait::TimedOut;

    if (watch.polling) {
      PauseStep(cancel, std::min<DWORD>(WholeMsUntil(deadline), 1));
      continue;
    }
    Overlapped io;
    if (!io.ov.hEvent) {
      watch.polling = true;
      continue;
    }
    DWORD mask = 0;
    if (::WaitCommEvent(port, &mask, &io.ov)) {
      // Done at once: a byte came in, or the driver does not wait at all.
      if (++watch.emptyEvents >= 2) watch.polling = true;
      continue;
    }
    IoEnd end;
    end.error = ::GetLastError();
    if (end.error == ERROR_IO_PENDING) end = AwaitIo(port, io, deadline, cancel);
    if (end.how == Wait::Ready) {
      watch.emptyEvents = 0;
    } else if (end.how == Wait::Failed) {
      // Wine ends the wait at once as aborted. A device that is really gone
      // fails the queue's next look (and a reader's next read) too.
      if (end.error != ERROR_OPERATION_ABORTED && DeviceGoneError(end.error)) return Wait::Gone;
      watch.polling = true;
    }
    // The loop's first lines decide: queued bytes, cancel, deadline.
  }
}

}  // namespace

bool SerialPort::Open(const std::string& devicePath, std::string* error, PortSharing /*sharing*/) {
  // Windows opens a COM port for one handle only: there is no shared use to
  // allow, and a port another program holds is refused as denied access.
  auto fail = [&](DWORD err) {
    if (error) *error = PortOpenErrorText(devicePath, static_cast<int>(err));
    return false;
  };
  if (IsOpen() || devicePath.empty()) {
    if (error) *error = WindowsErrorText(IsOpen() ? ERROR_BUSY : ERROR_FILE_NOT_FOUND);
    return false;
  }
  // A bare "COM12" is opened by its device name: only COM1..COM9 are found
  // without the prefix.
  const std::string path =
      ComPortNumber(devicePath) > 0 ? ComPortDevice(ComPortNumber(devicePath)) : devicePath;
  const HANDLE port = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) return fail(::GetLastError());
  auto refuse = [&](DWORD err) {
    ::CloseHandle(port);
    return fail(err);
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (::GetFileType(port) != FILE_TYPE_CHAR || !::GetCommState(port, &dcb)) {
    return refuse(ERROR_NOT_SUPPORTED);
  }
  // Reads return at once with what the driver holds; the port waits for
  // bytes itself, so it can also stop for a cancel request. Writes have no
  // driver time limit: the port's own wait ends them.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  if (!::SetCommTimeouts(port, &timeouts)) return refuse(::GetLastError());
  if (!::SetCommMask(port, EV_RXCHAR)) return refuse(::GetLastError());
  // The phone's cable powers its level shifter from DTR; a device without
  // modem lines (Wine's pseudo-terminal ports) is fine.
  ::EscapeCommFunction(port, SETDTR);
  ::EscapeCommFunction(port, SETRTS);
  handle_ = port;
  device_ = devicePath;
  gone_ = false;
  lowLatency_ = false;  // nothing to ask for: Windows drivers pass bytes on themselves
  return true;
}

long SerialPort::Read(uint8_t* buffer, size_t n, double timeoutMs, const CancelToken* cancel) {
  if (!IsOpen() || Cancelled(cancel)) return -1;
  if (n == 0) return 0;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  const DWORD want = static_cast<DWORD>(std::min<size_t>(n, MAXDWORD));
  InputWatch watch;
  for (;;) {
    // Read only what is queued: a read that had to wait would have to be
    // cancelled at the time limit, which Wine's ports do not survive.
    switch (WaitForInput(handle_, deadline, cancel, watch)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        return 0;
      case Wait::Gone:
        gone_ = true;
        return -1;
      default:
        return -1;
    }
    Overlapped io;
    if (!io.ov.hEvent) return -1;
    IoEnd end;
    if (::ReadFile(handle_, buffer, want, nullptr, &io.ov)) {
      end.how =
          ::GetOverlappedResult(handle_, &io.ov, &end.bytes, FALSE) ? Wait::Ready : Wait::Failed;
    } else {
      end.error = ::GetLastError();
      if (end.error == ERROR_IO_PENDING) end = AwaitIo(handle_, io, deadline, cancel);
    }
    if (end.bytes > 0) {
      TraceWire(device_, WireDirection::FromPhone, buffer, end.bytes, n);
      return static_cast<long>(end.bytes);
    }
    switch (end.how) {
      case Wait::Ready:
        break;  // the bytes went elsewhere (a purge); wait again
      case Wait::TimedOut:
        return 0;
      case Wait::Cancelled:
        return -1;
      default:
        gone_ = DeviceGoneError(end.error);
        return -1;
    }
  }
}

long SerialPort::Write(const uint8_t* data, size_t n, double timeoutMs, const CancelToken* cancel) {
  if (!IsOpen() || Cancelled(cancel)) return -1;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  size_t done = 0;
  // Whatever the outcome, the bytes that went out are traced.
  auto finish = [&](long result) {
    TraceWire(device_, WireDirection::ToPhone, data, done, n);
    return result;
  };
  while (done < n) {
    Overlapped io;
    if (!io.ov.hEvent) return finish(-1);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, MAXDWORD));
    IoEnd end;
    if (::WriteFile(handle_, data + done, chunk, nullptr, &io.ov)) {
      end.how =
          ::GetOverlappedResult(handle_, &io.ov, &end.bytes, FALSE) ? Wait::Ready : Wait::Failed;
    } else {
      end.error = ::GetLastError();
      if (end.error == ERROR_IO_PENDING) end = AwaitIo(handle_, io, deadline, cancel);
    }
    done += end.bytes;
    switch (end.how) {
      case Wait::Ready:
        if (end.bytes == 0 && Clock::now() >= deadline) return finish(static_cast<long>(done));
        break;
      case Wait::TimedOut:
        return finish(static_cast<long>(done));
      case Wait::Cancelled:
        return finish(-1);
      default:
        gone_ = DeviceGoneError(end.error);
        return finish(-1);
    }
  }
  return finish(static_cast<long>(done));
}

PortWait SerialPort::WaitUntil(PortReady what, double timeoutMs, const CancelToken* cancel) const {
  if (!IsOpen()) return PortWait::Failed;
  if (Cancelled(cancel)) return PortWait::Cancelled;
  // Writes go into the driver's queue whenever the port is open.
  if (what == PortReady::Writable) return PortWait::Ready;
  InputWatch watch;
  switch (WaitForInput(handle_, DeadlineAfterMs(timeoutMs), cancel, watch)) {
    case Wait::Ready:
      return PortWait::Ready;
    case Wait::TimedOut:
      return PortWait::TimedOut;
    case Wait::Cancelled:
      return PortWait::Cancelled;
    case Wait::Gone:
      return PortWait::HungUp;
    case Wait::Failed:
      break;
  }
  return PortWait::Failed;
}

size_t SerialPort::Available() const {
  if (!IsOpen()) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(handle_, &errors, &status)) return 0;
  return status.cbInQue;
}

bool SerialPort::DrainOutput(double timeoutMs, const CancelToken* cancel) {
  if (!IsOpen()) return false;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  // Watched, not flushed: FlushFileBuffers waits without a limit and cannot
  // be cancelled, and Wine's drops the output instead of sending it.
  for (;;) {
    if (Cancelled(cancel)) return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return false;
    if (status.cbOutQue == 0) break;
    if (Clock::now() >= deadline) return false;
    PauseStep(cancel, std::min<DWORD>(WholeMsUntil(deadline), 1));
  }
  // The driver's queue is empty, but the UART's FIFO or a USB adapter's own
  // buffer may still hold the last bytes, which the driver does not count. A
  // speed change now would send them at the new speed: wait the time such a
  // buffer takes to empty at this speed (11 bits a byte, parity included).
  constexpr double kAdapterBufferBytes = 256;
  const uint32_t speed = line::CurrentSpeed(handle_);
  const double bufferMs = speed > 0 ? kAdapterBufferBytes * 11 * 1000 / speed : 0;
  const auto settled = std::min(DeadlineAfterMs(std::max(bufferMs, 2.0)), deadline);
  while (Clock::now() < settled) {
    if (Cancelled(cancel)) return false;
    PauseStep(cancel, std::max<DWORD>(1, std::min<DWORD>(WholeMsUntil(settled), 5)));
  }
  return !Cancelled(cancel);
}

void SerialPort::PurgeInput() {
  if (IsOpen()) ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT);
}

void SerialPort::PurgeOutput() {
  if (IsOpen()) ::PurgeComm(handle_, PURGE_TXCLEAR | PURGE_TXABORT);
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  ::CloseHandle(handle_);
  handle_ = kNoHandle;
  device_.clear();
  lowLatency_ = false;
}

}  // namespace qnv::platform
