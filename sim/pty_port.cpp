/*
 * Owns the master side of a pseudo-terminal whose slave the tool opens. Create makes the pair and
 * drops the slave descriptor. It sets the master to non-blocking packet mode with a raw 115,200
 * bit/s line and can publish a symbolic link. Destroy undoes all of this, and Create calls it
 * first, so creating again replaces the old port. Poll, Read, Write and Line then work only
 * through the master.
 */
#include "sim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace qnv::sim {

namespace fs = std::filesystem;

PtyPort::~PtyPort() {
  Destroy();
}

bool PtyPort::Create(const std::string& linkPath, std::string* error) {
  Destroy();
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    if (error) *error = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  ::close(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  // Packet mode: every read starts with a status byte, which also tells of
  // the tool's purges.
  int packet = 1;
  ::ioctl(master, TIOCPKT, &packet);
  master_ = master;
  slavePath_ = name;
  // A raw line at 115,200 bit/s without parity checking until the tool sets
  // its own.
  termios t{};
  if (::tcgetattr(master_, &t) == 0) {
    ::cfmakeraw(&t);
    // cfmakeraw leaves INPCK as it was, so parity checking is switched off by hand.
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(master_, TCSANOW, &t);
  }
  if (!linkPath.empty()) {
    std::error_code ec;
    const fs::path link(linkPath);
    // symlink_status does not follow links, so a dangling old link still counts as a link and gets
    // replaced. A regular file or directory at the path is refused.
    if (fs::exists(fs::symlink_status(link, ec)) && !fs::is_symlink(fs::symlink_status(link, ec))) {
      if (error) *error = linkPath + " exists and is not a symbolic link";
      Destroy();
      return false;
    }
    // New link beside, then renamed over the old one: the name never dangles
    // half-made.
    const fs::path temp = link.string() + ".new";
    // A .new left over from an earlier failed run would make create_symlink fail, so it is removed
    // first.
    fs::remove(temp, ec);
    fs::create_symlink(slavePath_, temp, ec);
    if (!ec) fs::rename(temp, link, ec);
    if (ec) {
      if (error) *error = linkPath + ": " + ec.message();
      fs::remove(temp, ec);
      Destroy();
      return false;
    }
    // Set only on success, so Destroy never removes a path this object did not create.
    linkPath_ = linkPath;
  }
  return true;
}

void PtyPort::Destroy() {
  if (!linkPath_.empty()) {
    std::error_code ec;
    // If something else has put a non-link at the path, it is left alone.
    if (fs::is_symlink(fs::symlink_status(linkPath_, ec))) fs::remove(linkPath_, ec);
    linkPath_.clear();
  }
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  slavePath_.clear();
}

PtyPort::Status PtyPort::Poll(double timeoutMs, bool wantRead, bool wantWrite) {
  Status status;
  if (master_ < 0) return status;
  pollfd p{master_, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0};
  // A negative timeout becomes 0. For example, 2.5 ms gives 2500 µs, which is 0 s and 2,500,000
  // ns.
  const auto us = static_cast<long long>(std::max(timeoutMs, 0.0) * 1000.0);
  const timespec wait{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
  const int n = ::ppoll(&p, 1, &wait, nullptr);
  // When ppoll fails, every field stays false, so the slave reads as closed.
  if (n < 0) return status;
  status.slaveOpen = (p.revents & POLLHUP) == 0;
  status.readable = (p.revents & POLLIN) != 0;
  status.writable = status.slaveOpen && (p.revents & POLLOUT) != 0;
  if (n == 0) {
    status.slaveOpen = true;  // no hang-up reported
  }
  return status;
}

bool PtyPort::SlaveOpen() {
  // No events are asked for, but ppoll still reports POLLHUP, and that is all this needs.
  return Poll(0, false, false).slaveOpen;
}

PtyPort::Received PtyPort::Read(uint8_t* buffer, size_t n) {
  Received received;
  if (master_ < 0 || n == 0) return received;
  uint8_t status = 0;
  // In packet mode each read yields a status byte before the data, so the status goes into its own
  // one-byte part.
  iovec parts[2] = {{&status, 1}, {buffer, n}};
  const ssize_t got = ::readv(master_, parts, 2);
  // Having nothing to read and a read error both give an empty result.
  if (got <= 0) return received;
  received.any = true;
  if (status == TIOCPKT_DATA) {
    received.bytes = static_cast<size_t>(got - 1);
  } else {
    // A control packet carries only the status byte and no data.
    received.outputPurged = (status & TIOCPKT_FLUSHWRITE) != 0;
  }
  return received;
}

size_t PtyPort::Write(const uint8_t* data, size_t n) {
  if (master_ < 0 || n == 0) return 0;
  const ssize_t put = ::write(master_, data, n);
  // May write fewer than n bytes. An error, including a full buffer, counts as 0, so the caller
  // must keep and resend the rest.
  return put > 0 ? static_cast<size_t>(put) : 0;
}

size_t PtyPort::BytesWaiting() const {
  int n = 0;
  if (master_ < 0 || ::ioctl(master_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

HostLine PtyPort::Line() const {
  HostLine line;
  if (master_ < 0) return line;
  termios t{};
  // On a pseudo-terminal the master reports the slave's settings. Parity
  // bits themselves are not kept by the kernel; parity checking on input is.
  if (::tcgetattr(master_, &t) != 0) return line;
  line.known = true;
  line.parityCheck = (t.c_iflag & INPCK) != 0;
  // termios gives the speed as a B constant, so it is read through termios2, which gives it as a
  // plain number.
  line.speed = PtySlaveSpeed(master_);
  return line;
}

void PtyPort::ClearParityCheck() {
  if (master_ < 0) return;
  termios t{};
  // Writes only when the bit is set, so a line that needs no change is not touched.
  if (::tcgetattr(master_, &t) == 0 && (t.c_iflag & INPCK) != 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    ::tcsetattr(master_, TCSANOW, &t);
  }
}

}  // namespace qnv::sim
