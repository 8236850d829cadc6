#include "jobs/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "jobs/cancellable_view.h"
#include "jobs/operations.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

TEST(JobRunner, RunsOneJobAtATime) {
  JobRunner runner;
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  ASSERT_TRUE(runner.Start([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++runs;
  }));
  EXPECT_TRUE(runner.IsRunning());
  EXPECT_FALSE(runner.Start([&] { runs += 100; }));
  release = true;
  runner.Wait();
  EXPECT_FALSE(runner.IsRunning());
  ASSERT_TRUE(runner.Start([&] { ++runs; }));
  runner.Wait();
  EXPECT_EQ(runs.load(), 2);
}

TEST(JobRunner, CancelStopsAJobInALongPause) {
  platform::SetTimeScale(1.0);
  JobRunner runner;
  std::atomic<bool> pauseCompleted{true};
  ASSERT_TRUE(runner.Start([&] { pauseCompleted = platform::Pause(600000); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  runner.Cancel();
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_FALSE(pauseCompleted.load());
  EXPECT_TRUE(platform::JobCancel().IsRequested());
  // The next job starts with a clear request.
  ASSERT_TRUE(runner.Start([&] { pauseCompleted = platform::Pause(1, &platform::JobCancel()); }));
  platform::SetTimeScale(0.02);
  runner.Wait();
  EXPECT_TRUE(pauseCompleted.load());
}

TEST(CancellableViewTest, DropsEverythingOnceCancelled) {
  RecordingView front;
  CancellableView guard;
  guard.SetInner(&front);
  platform::JobCancel().Reset();
  guard.AppendLog("before");
  EXPECT_TRUE(guard.Confirm("q", "c"));
  platform::JobCancel().Request();
  guard.AppendLog("after");
  guard.AppendLogColor("after", LOG_RED);
  guard.ShowAppMessage("after");
  guard.ShowMessage("after", "c");
  guard.EnterIdleState();
  guard.SetProgressPosition(5);
  EXPECT_FALSE(guard.Confirm("q", "c"));
  platform::JobCancel().Reset();
  EXPECT_EQ(front.Calls(), (std::vector<std::string>{"log:before", "confirm[c]:q"}));
}

using CancelButton = JobsTest;

TEST_F(CancelButton, EndsTheJobAndLeavesTheWindowDisconnected) {
  JobRunner runner;
  DriverState = DRIVER_NAND;
  ctx_.connected = true;
  ctx_.dumpFile = std::fopen(Missing("partial.dmp").c_str(), "wb");
  ctx_.jobPercent = 40;
  std::atomic<bool> started{false};
  platform::SetTimeScale(1.0);
  ASSERT_TRUE(runner.Start([&] {
    started = true;
    ctx_.view->AppendLog("working");
    platform::Pause(600000);
    ctx_.view->AppendLog("after the pause");  // dropped: the job was cancelled
    ctx_.view->ShowAppMessage("late box");
  }));
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CancelJob(ctx_, runner);
  platform::SetTimeScale(0.02);

  const std::string canceled = "  CANCELED\n\n  Turn Off the target phone!!!!!\n";
  EXPECT_EQ(view_.Calls(),
            (std::vector<std::string>{"log:working", "log4:" + canceled, "log4:" + canceled,
                                      "progress:0", "log5: ", "state:disconnected"}));
  EXPECT_EQ(DriverState.load(), DRIVER_NONE);
  EXPECT_FALSE(ctx_.connected.load());
  EXPECT_EQ(ctx_.jobPercent.load(), 0);
  EXPECT_FALSE(platform::JobCancel().IsRequested());
  EXPECT_EQ(ctx_.dumpFile, nullptr);

  // Cancel after the job has ended behaves the same and stops nothing.
  view_.Clear();
  CancelJob(ctx_, runner);
  EXPECT_EQ(view_.CountLog(canceled, LOG_RED), 2u);
}

}  // namespace
}  // namespace qnv::test
