#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/cancel.h"
#include "session/job_outcome.h"

namespace qnv {

// The single worker thread on which one job of a session runs at a time.
//
// Cancel asks the job to stop through the session's cancel token: every port
// call and pause of the job returns at once, the job's view drops every
// call, and the job unwinds without touching the phone again. No thread is
// ever killed.
class JobRunner {
 public:
  // `cancel` is the token every link and pause of the session's jobs obeys.
  explicit JobRunner(platform::CancelToken& cancel) : cancel_(cancel) {}
  ~JobRunner();  // cancels and joins a job that is still running
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Watchers of every job the runner starts (a session log, for one).
  struct Hooks {
    // On the starting thread, after a Start was accepted and before the
    // worker exists: nothing of the job has run yet.
    std::function<void()> starting;
    // On the worker once the job has returned and its result is stored, just
    // before the runner takes the next job. Must not call the runner.
    std::function<void()> ended;
  };
  // Set while no job runs.
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // Starts `work` on a new worker thread; false (nothing started) while a job
  // is still running. Clears a stop request left by an earlier Cancel.
  [[nodiscard]] bool Start(std::function<JobResult()> work);
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  // Requests the stop and waits for the worker to end. The request stays set
  // (so closing the links afterwards skips their pauses) until
  // ClearCancelRequest or the next Start.
  void Cancel();
  void ClearCancelRequest();
  // Waits for the running job, if any, to end.
  void Wait();
  // The result of the last job that ended: Cancelled when a stop was
  // requested while it ran.
  JobResult LastResult() const;
  platform::CancelToken& Token() { return cancel_; }

 private:
  void JoinFinished();
  platform::CancelToken& cancel_;
  Hooks hooks_;
  std::mutex mutex_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  mutable std::mutex resultMutex_;
  JobResult lastResult_;
};

}  // namespace qnv
