/*
 * Runs one job at a time on a worker thread around the process-wide job cancel flag: Start resets
 * it, Cancel raises it and joins, and the destructor cancels a running job.
 */
#include "jobs/job_runner.h"

#include "platform/cancel.h"

namespace qnv {

JobRunner::~JobRunner() {
  if (IsRunning()) Cancel();
  Wait();
  ClearCancelRequest();
}

void JobRunner::JoinFinished() {
  if (worker_.joinable()) worker_.join();
}

bool JobRunner::Start(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_.load(std::memory_order_acquire)) return false;
  JoinFinished();  // the previous job's thread has returned; reap it
  platform::JobCancel().Reset();
  running_.store(true, std::memory_order_release);
  worker_ = std::thread([this, job = std::move(work)]() {
    job();
    // running_ clears before the thread returns, so Start may see it false while the thread still
    // needs the join it then does.
    running_.store(false, std::memory_order_release);
  });
  return true;
}

void JobRunner::Cancel() {
  platform::JobCancel().Request();
  Wait();
}

void JobRunner::ClearCancelRequest() {
  platform::JobCancel().Reset();
}

void JobRunner::Wait() {
  std::lock_guard<std::mutex> lock(mutex_);
  JoinFinished();
}

}  // namespace qnv
