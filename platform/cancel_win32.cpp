#include <windows.h>

#include "platform/cancel.h"

namespace qnv::platform {

CancelToken::CancelToken() {
  // Manual reset: the event stays signalled for every waiter until Reset().
  handle_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CancelToken::~CancelToken() {
  if (handle_ != kNoHandle) ::CloseHandle(handle_);
}

void CancelToken::Request() {
  requested_.store(true, std::memory_order_release);
  if (handle_ != kNoHandle) ::SetEvent(handle_);
}

void CancelToken::Reset() {
  if (handle_ != kNoHandle) ::ResetEvent(handle_);
  requested_.store(false, std::memory_order_release);
}

}  // namespace qnv::platform
