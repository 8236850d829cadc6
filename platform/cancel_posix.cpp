/*
 * Backs CancelToken with an eventfd whose counter, raised by Request and drained by Reset, wakes
 * anything polling WakeHandle.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/cancel.h"

namespace qnv::platform {

CancelToken::CancelToken() {
  handle_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CancelToken::~CancelToken() {
  if (handle_ >= 0) ::close(handle_);
}

void CancelToken::Request() {
  requested_.store(true, std::memory_order_release);
  if (handle_ >= 0) {
    uint64_t one = 1;
    // The counter stays readable until Reset() drains it.
    [[maybe_unused]] ssize_t n = ::write(handle_, &one, sizeof one);
  }
}

void CancelToken::Reset() {
  if (handle_ >= 0) {
    uint64_t value = 0;
    // One read empties the whole counter, however many Requests added to it; being non-blocking,
    // it returns at once when nothing was requested.
    [[maybe_unused]] ssize_t n = ::read(handle_, &value, sizeof value);
  }
  requested_.store(false, std::memory_order_release);
}

}  // namespace qnv::platform
