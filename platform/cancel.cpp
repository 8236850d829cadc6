/*
 * The Linux side of the stop request: a flag plus a non-blocking eventfd counter that pollers
 * watch.
 */
#include "platform/cancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qnv::platform {

CancelToken::CancelToken() {
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CancelToken::~CancelToken() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelToken::Request() {
  // The flag is stored before the counter is raised, so a waiter woken by the eventfd already sees
  // it set.
  requested_.store(true, std::memory_order_release);
  if (fd_ >= 0) {
    uint64_t one = 1;
    // The counter stays readable until Reset() drains it.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
}

void CancelToken::Reset() {
  if (fd_ >= 0) {
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
  }
  requested_.store(false, std::memory_order_release);
}

}  // namespace qnv::platform
