#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/cancel.h"

namespace qnv::app {

// Carries out a call on the thread of a window object while the calling
// thread waits for it, the way the worker's updates of the window have to go.
// The wait never outlasts a cancelled job: the caller waits in short slices
// and gives up as soon as the job's cancel token is set (or the window is
// closing), and a call it gave up on is never carried out later. That lets
// the window thread request a cancel and then join the worker without either
// side waiting on the other.
class WindowThreadCaller {
 public:
  // `cancel`: the stop request of the window's jobs.
  WindowThreadCaller(QObject* window, const platform::CancelToken& cancel)
      : window_(window), cancel_(cancel) {}

  // Runs `call` on the window's thread; on that thread itself it runs at
  // once. True when the call ran to its end; false when it was dropped.
  bool Call(std::function<void()> call);

  // From now on calls from other threads are dropped (the window closes).
  void Shutdown() { closing_.store(true, std::memory_order_release); }
  bool ShuttingDown() const { return closing_.load(std::memory_order_acquire); }

  // Whether a call made now on this thread would be dropped: on another
  // thread than the window's, once the window closes or the job is
  // cancelled. Work that does not go through Call (the log's appends)
  // follows the same rule with it.
  bool Drops() const;

  // Calls that had to wait for the window thread so far.
  uint64_t WaitedCalls() const { return waited_.load(std::memory_order_relaxed); }

 private:
  QObject* window_;
  const platform::CancelToken& cancel_;
  std::atomic<bool> closing_{false};
  std::atomic<uint64_t> waited_{0};
};

}  // namespace qnv::app
