#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/clock.h"
#include "platform/port_open_error.h"
#include "platform/serial_port.h"
#include "platform/wire_trace.h"

namespace qnv::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrorText(int err) {
  return std::generic_category().message(err);
}

bool Cancelled(const CancelToken* cancel) {
  return cancel && cancel->IsRequested();
}

// Errors of a read or write that mean the device itself is gone: a hung-up
// terminal (EIO), an unplugged USB adapter (ENODEV, ENXIO).
bool DeviceGoneError(int err) {
  return err == EIO || err == ENODEV || err == ENXIO;
}

enum class Wait { Ready, TimedOut, Cancelled, HungUp, Failed };

// Waits until the port is ready for `events`, the deadline passes or the
// job is cancelled. After a hang-up the caller reads once more, so bytes that
// arrived before it are not lost.
Wait WaitFor(int fd, short events, Clock::time_point deadline, const CancelToken* cancel) {
  for (;;) {
    if (Cancelled(cancel)) return Wait::Cancelled;
    const auto now = Clock::now();
    if (now >= deadline) return Wait::TimedOut;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(left / 1000000000);
    ts.tv_nsec = static_cast<long>(left % 1000000000);

    struct pollfd fds[2] = {{fd, events, 0}, {cancel ? cancel->WakeHandle() : -1, POLLIN, 0}};
    const int r = ::ppoll(fds, cancel ? 2 : 1, &ts, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (Cancelled(cancel)) return Wait::Cancelled;
    if (r == 0) continue;  // the loop decides whether the deadline passed
    // A hung-up terminal also reports itself readable; the hang-up decides.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::HungUp;
    if (fds[0].revents & events) return Wait::Ready;
  }
}

}  // namespace

void SerialPort::EnterLowLatency() {
  // A USB serial adapter holds what it received until its buffer fills or
  // its latency timer (16 ms by default on many chips) runs out; every
  // answer the tool waits for pays that. In low-latency mode the driver
  // passes bytes on at once. Drivers without the setting refuse the call.
  struct serial_struct serial {};
  if (::ioctl(handle_, TIOCGSERIAL, &serial) != 0) return;
  if ((serial.flags & ASYNC_LOW_LATENCY) == 0) {
    const int before = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(handle_, TIOCSSERIAL, &serial) != 0) return;
    serialFlagsBefore_ = before;
  }
  lowLatency_ = true;
}

bool SerialPort::Open(const std::string& devicePath, std::string* error, PortSharing sharing) {
  // The device's own failures carry what the operator can do about them.
  auto fail = [&](int err) {
    if (error) *error = PortOpenErrorText(devicePath, err);
    return false;
  };
  if (handle_ >= 0 || devicePath.empty()) {
    if (error) *error = ErrorText(handle_ >= 0 ? EBUSY : ENOENT);
    return false;
  }

  // A program that holds the device without a lock (a terminal program, a
  // modem manager) would read the phone's answers too. Asked before the
  // open: the look through /proc takes a while, and the open must be
  // followed at once by the line settings, before the phone answers it.
  struct stat node;
  if (sharing == PortSharing::Exclusive && ::stat(devicePath.c_str(), &node) == 0 &&
      S_ISCHR(node.st_mode)) {
    PortOpenFacts facts;
    facts.holders = OtherProcessesHoldingDevice(devicePath);
    if (!facts.holders.empty()) {
      if (error) *error = PortOpenErrorText(devicePath, EBUSY, facts);
      return false;
    }
  }

  // Non-blocking: the open must not wait for a carrier, and every call polls.
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  if (!::isatty(fd)) {
    const int err = errno == 0 ? ENOTTY : errno;
    ::close(fd);
    return fail(err);
  }
  // Exclusive use: TIOCEXCL does not stop root, the lock stops everyone who
  // opens the port through this class, in this process or another.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    return fail(err);
  }
  ::ioctl(fd, TIOCEXCL);

  // The phone's cable powers its level shifter from DTR; pseudo-terminals
  // have no modem lines, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  handle_ = fd;
  device_ = devicePath;
  gone_ = false;
  EnterLowLatency();
  return true;
}

long SerialPort::Read(uint8_t* buffer, size_t n, double timeoutMs, const CancelToken* cancel) {
  if (handle_ < 0 || Cancelled(cancel)) return -1;
  if (n == 0) return 0;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  bool hungUp = false;
  for (;;) {
    const ssize_t r = ::read(handle_, buffer, n);
    if (r > 0) {
      TraceWire(device_, WireDirection::FromPhone, buffer, static_cast<size_t>(r), n);
      return static_cast<long>(r);
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      gone_ = DeviceGoneError(errno);
      return -1;
    }
    // Nothing left after the hang-up: the device is gone.
    if (hungUp) {
      gone_ = true;
      return -1;
    }
    switch (WaitFor(handle_, POLLIN, deadline, cancel)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        return 0;
      case Wait::HungUp:
        hungUp = true;  // one more read collects anything still buffered
        break;
      case Wait::Cancelled:
      case Wait::Failed:
        return -1;
    }
  }
}

long SerialPort::Write(const uint8_t* data, size_t n, double timeoutMs, const CancelToken* cancel) {
  if (handle_ < 0 || Cancelled(cancel)) return -1;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  size_t done = 0;
  // Whatever the outcome, the bytes that went out are traced.
  auto finish = [&](long result) {
    TraceWire(device_, WireDirection::ToPhone, data, done, n);
    return result;
  };
  while (done < n) {
    const ssize_t w = ::write(handle_, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) {
      gone_ = DeviceGoneError(errno);
      return finish(-1);
    }
    switch (WaitFor(handle_, POLLOUT, deadline, cancel)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        return finish(static_cast<long>(done));
      case Wait::HungUp:
        gone_ = true;
        return finish(-1);
      case Wait::Cancelled:
      case Wait::Failed:
        return finish(-1);
    }
  }
  return finish(static_cast<long>(done));
}

PortWait SerialPort::WaitUntil(PortReady what, double timeoutMs, const CancelToken* cancel) const {
  if (handle_ < 0) return PortWait::Failed;
  const short events = what == PortReady::Readable ? POLLIN : POLLOUT;
  switch (WaitFor(handle_, events, DeadlineAfterMs(timeoutMs), cancel)) {
    case Wait::Ready:
      return PortWait::Ready;
    case Wait::TimedOut:
      return PortWait::TimedOut;
    case Wait::Cancelled:
      return PortWait::Cancelled;
    case Wait::HungUp:
      return PortWait::HungUp;
    case Wait::Failed:
      break;
  }
  return PortWait::Failed;
}

size_t SerialPort::Available() const {
  if (handle_ < 0) return 0;
  int count = 0;
  if (::ioctl(handle_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

bool SerialPort::DrainOutput(double timeoutMs, const CancelToken* cancel) {
  if (handle_ < 0) return false;
  const auto deadline = DeadlineAfterMs(timeoutMs);
  for (;;) {
    int queued = 0;
    if (::ioctl(handle_, TIOCOUTQ, &queued) != 0) return false;
    if (queued <= 0) break;
    // Polled: tcdrain alone could wait for ever on a stuck line, and it does
    // not notice a cancel request.
    const auto step = std::min(deadline, Clock::now() + std::chrono::milliseconds(1));
    if (WaitFor(-1, 0, step, cancel) == Wait::Cancelled) return false;
    if (Clock::now() >= deadline) return false;
  }
  if (Cancelled(cancel)) return false;
  // The queue is empty; the driver waits (for a bounded time) until the
  // UART's own buffer has gone out too.
  return ::tcdrain(handle_) == 0;
}

void SerialPort::PurgeInput() {
  if (handle_ >= 0) ::tcflush(handle_, TCIFLUSH);
}

void SerialPort::PurgeOutput() {
  if (handle_ >= 0) ::tcflush(handle_, TCOFLUSH);
}

void SerialPort::Close() {
  if (handle_ < 0) return;
  if (serialFlagsBefore_ >= 0) {
    // The driver's own setting again (nothing to do on a device that is gone).
    struct serial_struct serial {};
    if (::ioctl(handle_, TIOCGSERIAL, &serial) == 0) {
      serial.flags = serialFlagsBefore_;
      ::ioctl(handle_, TIOCSSERIAL, &serial);
    }
  }
  ::ioctl(handle_, TIOCNXCL);
  ::close(handle_);  // also drops the lock
  handle_ = -1;
  device_.clear();
  lowLatency_ = false;
  serialFlagsBefore_ = -1;
}

}  // namespace qnv::platform
