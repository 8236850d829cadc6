/*
 * Checks JobRunner, which runs one job at a time and keeps its last result. Its Cancel ends a job
 * through the CancelToken the runner was built with: a platform::Pause waiting on that token
 * returns false, and the result becomes Cancelled whatever the job returned. The next Start clears
 * the request. Further tests cover CancellableView, which forwards view calls until its token is
 * requested, and CancelJob, which stops the runner and resets the window's connection state.
 */
#include "session/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "presses/operations.h"
#include "session/cancellable_view.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

TEST(JobRunner, RunsOneJobAtATime) {
  platform::CancelToken cancel;
  JobRunner runner(cancel);
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  // The job spins until release is set, so the second Start finds the runner busy.
  ASSERT_TRUE(runner.Start([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++runs;
    return JobResult::Success();
  }));
  EXPECT_TRUE(runner.IsRunning());
  // Refused while busy: the job never runs, so runs ends at 2, not 102.
  EXPECT_FALSE(runner.Start([&] {
    runs += 100;
    return JobResult::Success();
  }));
  release = true;
  runner.Wait();
  EXPECT_FALSE(runner.IsRunning());
  ASSERT_TRUE(runner.Start([&] {
    ++runs;
    // A failed job's step and code come back through LastResult.
    return JobResult::Failure(JobStep::NandAllErase, RC_SYNC_ERROR);
  }));
  runner.Wait();
  EXPECT_EQ(runs.load(), 2);
  const JobResult last = runner.LastResult();
  EXPECT_EQ(last.outcome, JobOutcome::Failed);
  EXPECT_EQ(last.failedStep, JobStep::NandAllErase);
  EXPECT_EQ(last.code, RC_SYNC_ERROR);
}

TEST(JobRunner, CancelStopsAJobInALongPauseAndSaysSo) {
  // The time scale is global; 1.0 makes the 600000 pause long enough that only Cancel can end it.
  platform::SetTimeScale(1.0);
  platform::CancelToken cancel;
  JobRunner runner(cancel);
  std::atomic<bool> pauseCompleted{true};
  ASSERT_TRUE(runner.Start([&] {
    pauseCompleted = platform::Pause(600000, &cancel);
    return JobResult::Success();  // the job does not know it was stopped
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Cancel returns only once the job has ended, as the next check shows.
  runner.Cancel();
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_FALSE(pauseCompleted.load());
  // The request stays set after Cancel and is cleared only by the next Start.
  EXPECT_TRUE(cancel.IsRequested());
  EXPECT_EQ(runner.LastResult().outcome, JobOutcome::Cancelled);
  // The next job starts with a clear request.
  ASSERT_TRUE(runner.Start([&] {
    pauseCompleted = platform::Pause(1, &cancel);
    return JobResult::Success();
  }));
  // Lowering the scale after Start lets the one-unit pause finish quickly before Wait.
  platform::SetTimeScale(0.02);
  runner.Wait();
  EXPECT_TRUE(pauseCompleted.load());
  EXPECT_TRUE(runner.LastResult().Succeeded());
}

TEST(JobRunner, EachRunnerStopsOnlyItsOwnSession) {
  platform::SetTimeScale(1.0);
  platform::CancelToken firstCancel;
  platform::CancelToken secondCancel;
  JobRunner first(firstCancel);
  JobRunner second(secondCancel);
  std::atomic<bool> secondDone{false};
  ASSERT_TRUE(first.Start([&] {
    (void)platform::Pause(600000, &firstCancel);  // ends by Cancel
    return JobResult::Success();
  }));
  ASSERT_TRUE(second.Start([&] {
    secondDone = platform::Pause(50, &secondCancel);
    return JobResult::Success();
  }));
  // Cancelling the first runner requests only firstCancel; the second job's pause still completes.
  first.Cancel();
  second.Wait();
  platform::SetTimeScale(0.02);
  EXPECT_TRUE(secondDone.load());
  EXPECT_FALSE(secondCancel.IsRequested());
  EXPECT_EQ(first.LastResult().outcome, JobOutcome::Cancelled);
  EXPECT_TRUE(second.LastResult().Succeeded());
}

TEST(CancellableViewTest, DropsEverythingOnceCancelled) {
  RecordingView front;
  platform::CancelToken cancel;
  CancellableView guard;
  // The guard forwards to front until cancel is requested.
  guard.SetInner(&front, &cancel);
  guard.AppendLog("before");
  EXPECT_TRUE(guard.Confirm("q", "c"));
  guard.PieceSent({0x20000, 1024, 4096});
  cancel.Request();
  guard.AppendLog("after");
  guard.AppendLogColor("after", LOG_RED);
  guard.ShowAppMessage("after");
  guard.ShowMessage("after", "c");
  guard.EnterIdleState();
  guard.SetProgressPosition(5);
  // Every call from the Request onward is dropped, and Confirm answers false without asking front.
  guard.BlockDone({});
  guard.PieceSent({0x20000, 2048, 4096});
  EXPECT_FALSE(guard.Confirm("q", "c"));
  // PieceSent goes to Pieces, not Calls, so only the piece sent before the cancel shows there.
  EXPECT_EQ(front.Calls(), (std::vector<std::string>{"log:before", "confirm[c]:q"}));
  EXPECT_TRUE(front.Blocks().empty());
  ASSERT_EQ(front.Pieces().size(), 1u);
  EXPECT_EQ(front.Pieces()[0].bytesDone, 1024u);
}

using CancelButton = JobsTest;

TEST_F(CancelButton, EndsTheJobAndLeavesTheWindowDisconnected) {
  JobRunner runner(ctx_.cancel);
  ctx_.driverState = DRIVER_NAND;
  ctx_.connected = true;
  ctx_.progress.percent = 40;
  std::atomic<bool> started{false};
  platform::SetTimeScale(1.0);
  ASSERT_TRUE(runner.Start([&] {
    started = true;
    ctx_.view->AppendLog("working");
    (void)platform::Pause(600000, &ctx_.cancel);  // ends by Cancel
    ctx_.view->AppendLog("after the pause");      // dropped: the job was cancelled
    ctx_.view->ShowAppMessage("late box");
    return JobResult::Success();
  }));
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A short wait so the job is inside its pause when CancelJob runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CancelJob(ctx_, runner);
  platform::SetTimeScale(0.02);

  const std::string canceled = "  CANCELED\n\n  Turn Off the target phone!!!!!\n";
  // CancelJob logs the notice twice, sets the bar to 0, adds a blank line and shows the
  // disconnected state. The job's later log and box are dropped.
  EXPECT_EQ(view_.Calls(),
            (std::vector<std::string>{"log:working", "log4:" + canceled, "log4:" + canceled,
                                      "progress:0", "log5: ", "state:disconnected"}));
  EXPECT_EQ(ctx_.driverState.load(), DRIVER_NONE);
  EXPECT_FALSE(ctx_.connected.load());
  EXPECT_EQ(ctx_.progress.percent.load(), 0);
  EXPECT_FALSE(ctx_.cancel.IsRequested());

  // Cancel after the job has ended behaves the same and stops nothing.
  view_.Clear();
  // With no job running, CancelJob still logs the red notice twice.
  CancelJob(ctx_, runner);
  EXPECT_EQ(view_.CountLog(canceled, LOG_RED), 2u);
}

}  // namespace
}  // namespace qnv::test
