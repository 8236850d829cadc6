#pragma once

#include <atomic>

namespace qnv::platform {

// A stop request that a blocked port call or pause notices at once.
// Request() sets the flag and makes WakeFd() readable, so a poll() on a
// serial port together with WakeFd() returns as soon as the job is cancelled.
class CancelToken {
 public:
  CancelToken();
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void Request();
  void Reset();
  bool IsRequested() const { return requested_.load(std::memory_order_acquire); }
  // Readable (POLLIN) while a stop is requested.
  int WakeFd() const { return fd_; }

 private:
  std::atomic<bool> requested_{false};
  int fd_ = -1;
};

}  // namespace qnv::platform
