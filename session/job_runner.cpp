/*
 * Runs one job at a time on a worker thread. mutex_ serialises Start and Wait, resultMutex_ guards
 * the stored result, and running_ is what callers poll. The worker stores the result, calls the
 * ended hook and clears running_ last.
 */
#include "session/job_runner.h"

namespace qnv {

const char* JobOutcomeName(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Succeeded:
      return "succeeded";
    case JobOutcome::Failed:
      return "failed";
    case JobOutcome::Refused:
      return "refused";
    case JobOutcome::Cancelled:
      return "cancelled";
  }
  // "?" is for a value outside the four outcomes.
  return "?";
}

JobRunner::~JobRunner() {
  // Cancel already waits; Wait also joins a thread that ended on its own. Clearing leaves no stop
  // request on the shared token.
  if (IsRunning()) Cancel();
  Wait();
  ClearCancelRequest();
}

void JobRunner::JoinFinished() {
  if (worker_.joinable()) worker_.join();
}

bool JobRunner::Start(std::function<JobResult()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_.load(std::memory_order_acquire)) return false;
  JoinFinished();  // the previous job's thread has returned; reap it
  cancel_.Reset();
  running_.store(true, std::memory_order_release);
  if (hooks_.starting) hooks_.starting();
  worker_ = std::thread([this, job = std::move(work)]() {
    JobResult result = job();
    // A stop requested during the job overrides whatever it returned, even success.
    if (cancel_.IsRequested()) result = {JobOutcome::Cancelled, {}, RC_OK};
    {
      std::lock_guard<std::mutex> resultLock(resultMutex_);
      lastResult_ = std::move(result);
    }
    if (hooks_.ended) hooks_.ended();
    // The thread may still be joinable after this, which is why Start reaps it first.
    running_.store(false, std::memory_order_release);
  });
  return true;
}

void JobRunner::Cancel() {
  cancel_.Request();
  Wait();
}

void JobRunner::ClearCancelRequest() {
  cancel_.Reset();
}

void JobRunner::Wait() {
  std::lock_guard<std::mutex> lock(mutex_);
  JoinFinished();
}

JobResult JobRunner::LastResult() const {
  std::lock_guard<std::mutex> lock(resultMutex_);
  return lastResult_;
}

}  // namespace qnv
