#pragma once

#include <atomic>

#include "platform/native_handle.h"

namespace qnv::platform {

// A stop request that a blocked port call or pause notices at once.
// Request() sets the flag and signals WakeHandle(), so a wait on a serial
// port together with WakeHandle() returns as soon as the job is cancelled.
class CancelToken {
 public:
  CancelToken();
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void Request();
  void Reset();
  bool IsRequested() const { return requested_.load(std::memory_order_acquire); }
  // Signalled while a stop is requested: an eventfd that polls readable
  // (POLLIN) on Linux, a manual-reset event on Windows.
  NativeHandle WakeHandle() const { return handle_; }

 private:
  std::atomic<bool> requested_{false};
  NativeHandle handle_ = kNoHandle;
};

}  // namespace qnv::platform
