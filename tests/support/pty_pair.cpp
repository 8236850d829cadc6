/*
 * Stands in for the phone end of a serial cable with a pseudo-terminal pair. The constructor makes
 * the pair with the slave already raw at 115200 and the master non-blocking. Write and ReadExactly
 * loop on the master, each sleeping in poll between attempts until one deadline fixed at entry, so
 * their timeouts cover the whole call and not each attempt. Drain empties the master without
 * waiting, and CloseMaster closes it for good, after which every master call gives up at once.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qnv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Time left before the deadline, clamped at 0 because a negative timeout would make poll wait with
// no limit; callers treat 0 as timed out.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

PtyPair::PtyPair() {
  char name[128] = {};
  struct termios raw {};
  cfmakeraw(&raw);
  cfsetspeed(&raw, B115200);
  // The raw termios goes onto the slave as the pair is made, so bytes reach the tool unchanged
  // even before it sets the port up; on failure both descriptors become -1, so Ok() is false and
  // the I/O calls give up at once.
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  slavePath_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
  CloseMaster();
  if (slave_ >= 0) ::close(slave_);
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

// tcflow on the slave suspends or resumes the output queued from the slave side, which is the
// tool's direction towards the master.
void PtyPair::HoldToolOutput(bool hold) {
  if (slave_ >= 0) ::tcflow(slave_, hold ? TCOOFF : TCOON);
}

bool PtyPair::Write(const std::vector<uint8_t>& bytes, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    if (master_ < 0) return false;
    const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    // EAGAIN means the buffer is full and EINTR means a signal cut in, so both wait for room; a
    // write returning 0 also falls through to the wait, and any other error fails the call.
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    struct pollfd p {
      master_, POLLOUT, 0
    };
    ::poll(&p, 1, left);
  }
  return true;
}

bool PtyPair::Write(std::string_view bytes, int timeoutMs) {
  return Write(std::vector<uint8_t>(bytes.begin(), bytes.end()), timeoutMs);
}

std::vector<uint8_t> PtyPair::ReadExactly(size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> out;
  out.reserve(n);
  uint8_t chunk[4096];
  while (out.size() < n && master_ >= 0) {
    const size_t want = std::min(sizeof chunk, n - out.size());
    const ssize_t r = ::read(master_, chunk, want);
    if (r > 0) {
      out.insert(out.end(), chunk, chunk + r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (r < 0 && errno != EAGAIN)) break;  // EIO: nobody holds the slave
    const int left = MsLeft(deadline);
    // On time-out the partial bytes are returned rather than an error, so callers compare the size
    // with n.
    if (left == 0) break;
    struct pollfd p {
      master_, POLLIN, 0
    };
    ::poll(&p, 1, left);
  }
  return out;
}

// Reads until the master would block, returning at once rather than waiting for more; anything the
// tool sends afterwards stays for the next read.
void PtyPair::Drain() {
  uint8_t chunk[4096];
  while (master_ >= 0) {
    const ssize_t r = ::read(master_, chunk, sizeof chunk);
    if (r > 0) continue;
    if (r < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace qnv::test
