/*
 * Runs a function on the window object's thread and blocks the caller until it finishes, unless
 * the job is cancelled or the window shuts down first. A shared PostedCall holds the state both
 * sides check under its mutex: the queued lambda runs the call only while it is still Pending, and
 * a waiter that gives up marks a Pending call Abandoned.
 */
#include "app/window_thread_call.h"

#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/cancel.h"

namespace qnv::app {

namespace {

struct PostedCall {
  enum class State { Pending, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable finished;
  State state = State::Pending;
};

constexpr std::chrono::milliseconds kWaitSlice{10};

}  // namespace

bool WindowThreadCaller::Drops() const {
  if (QThread::currentThread() == window_->thread()) return false;
  return ShuttingDown() || cancel_.IsRequested();
}

bool WindowThreadCaller::Call(std::function<void()> call) {
  if (QThread::currentThread() == window_->thread()) {
    call();
    return true;
  }
  auto GiveUp = [this] { return ShuttingDown() || cancel_.IsRequested(); };
  if (GiveUp()) return false;
  waited_.fetch_add(1, std::memory_order_relaxed);

  // Shared ownership keeps this state alive for the queued lambda after Call has already returned
  // false.
  auto posted = std::make_shared<PostedCall>();
  QMetaObject::invokeMethod(
      window_,
      [posted, call = std::move(call)] {
        {
          std::lock_guard<std::mutex> lock(posted->mutex);
          if (posted->state == PostedCall::State::Abandoned) return;
          posted->state = PostedCall::State::Running;
        }
        call();
        {
          std::lock_guard<std::mutex> lock(posted->mutex);
          posted->state = PostedCall::State::Done;
        }
        posted->finished.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock<std::mutex> lock(posted->mutex);
  // Waiting in 10 ms slices lets a cancel or shutdown be noticed, since nothing notifies the
  // condition variable for either of them.
  for (;;) {
    if (posted->finished.wait_for(lock, kWaitSlice,
                                  [&] { return posted->state == PostedCall::State::Done; })) {
      return true;
    }
    if (GiveUp()) {
      // A call that already runs (a message box the operator still sees)
      // finishes on its own; its answer is dropped.
      if (posted->state == PostedCall::State::Pending) posted->state = PostedCall::State::Abandoned;
      return false;
    }
  }
}

}  // namespace qnv::app
