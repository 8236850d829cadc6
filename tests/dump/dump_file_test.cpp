// The dump file: blocks go to "<chosen>.partial" and only a complete file
// that reached the disk takes the chosen name.
#include "dump/dump_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "items/job_context.h"
#include "platform/clock.h"
#include "presses/operations.h"
#include "session/job_runner.h"
#include "tests/support/file_size_limit.h"

namespace qnv::test {
namespace {

class DumpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qnv_dump_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  JobContext ctx_;
};

TEST_F(DumpFileTest, CompleteDumpReplacesTheChosenFileAtTheEnd) {
  const auto chosen = dir_ / "a.dmp";
  { std::ofstream(chosen) << "old"; }
  DumpFile file(chosen.string());
  ASSERT_TRUE(file.Create());
  const std::vector<uint8_t> block(5000, 0x42);
  ASSERT_TRUE(file.Sink()(block.data(), block.size()));
  EXPECT_EQ(std::filesystem::file_size(chosen), 3u);  // untouched while the dump runs
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(std::filesystem::file_size(chosen), 5000u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.dmp.partial"));
}

TEST_F(DumpFileTest, UnfinishedDumpStaysPartialWithItsSize) {
  const auto chosen = dir_ / "b.dmp";
  {
    DumpFile file(chosen.string());
    ASSERT_TRUE(file.Create());
    const std::vector<uint8_t> block(0x10000, 0x17);
    ASSERT_TRUE(file.Sink()(block.data(), block.size()));
    EXPECT_EQ(file.KeepPartial(), 0x10000u);
  }
  EXPECT_FALSE(std::filesystem::exists(chosen));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "b.dmp.partial"), 0x10000u);
}

TEST_F(DumpFileTest, SinkAppendsTheBlocksAndRefusesOnceClosed) {
  DumpFile file((dir_ / "s.dmp").string());
  const uint8_t block[] = {1, 2, 3, 4};
  EXPECT_FALSE(file.Sink()(block, 4));  // not created yet: nothing may look kept
  ASSERT_TRUE(file.Create());
  const ReadBackDataSink sink = file.Sink();
  EXPECT_TRUE(sink(block, 4));
  EXPECT_TRUE(sink(block + 2, 2));
  EXPECT_TRUE(sink(nullptr, 0));
  EXPECT_EQ(file.KeepPartial(), 6u);
  EXPECT_FALSE(file.IsOpen());
  // The read-back must not believe a block was kept once the file is closed.
  EXPECT_FALSE(sink(block, 4));
}

// Cancel stops a dump job in the middle: the job owns its file, which is
// closed with what arrived on disk by the time Cancel returns, and the
// chosen name stays untouched.
TEST_F(DumpFileTest, CancelledDumpJobLeavesItsFileClosed) {
  const auto chosen = dir_ / "x.dmp";
  JobRunner runner(ctx_.cancel);
  std::atomic<bool> written{false};
  const double scale = platform::TimeScale();
  platform::SetTimeScale(1.0);
  ASSERT_TRUE(runner.Start([&] {
    DumpFile file(chosen.string());
    if (!file.Create()) return JobResult::Failure(JobStep::NorDump, RC_FILE_CREATE_ERROR);
    const std::vector<uint8_t> block(0x100, 0x5A);
    if (!file.Sink()(block.data(), block.size())) {
      return JobResult::Failure(JobStep::NorDump, RC_FILE_WRITE_ERROR);
    }
    written = true;
    (void)platform::Pause(600000, &ctx_.cancel);  // ends by Cancel
    return JobResult::Success();
  }));
  while (!written.load() && runner.IsRunning()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(written.load());
  CancelJob(ctx_, runner);
  platform::SetTimeScale(scale);
  EXPECT_FALSE(runner.IsRunning());
  // The block sat in the file's buffer until the close flushed it.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "x.dmp.partial"), 0x100u);
  EXPECT_FALSE(std::filesystem::exists(chosen));
}

// A full disk: a large block is refused by the sink at once (the read-back
// stops); a small one that only fails when flushed makes the commit fail.
// Either way the work file and the system's reason are named.
TEST_F(DumpFileTest, FullDiskFailsTheSinkOrTheCommit) {
  for (const size_t size : {size_t{0x10000}, size_t{100}}) {
    SCOPED_TRACE(size);
    const auto chosen = dir_ / "c.dmp";
    DumpFile file(chosen.string());
    ASSERT_TRUE(file.Create());
    const std::vector<uint8_t> block(size, 0x01);
    {
      FileSizeLimit full(10);
      const bool stored = file.Sink()(block.data(), block.size());
      if (size > 1000) {
        EXPECT_FALSE(stored);
      } else {
        EXPECT_TRUE(stored);
        EXPECT_FALSE(file.Commit());
      }
    }
    EXPECT_EQ(file.Failure().path, (dir_ / "c.dmp.partial").string());
    EXPECT_EQ(file.Failure().reason, "File too large");
    EXPECT_FALSE(std::filesystem::exists(chosen));
    file.Discard();
  }
}

// What stands in the way is named with the system's reason; nothing there
// is changed.
TEST_F(DumpFileTest, UncreatableFileIsReported) {
  DumpFile file((dir_ / "no-such-folder" / "d.dmp").string());
  EXPECT_FALSE(file.Create());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Failure().path, (dir_ / "no-such-folder").string());
  EXPECT_EQ(file.Failure().reason, "No such file or directory");
}

// A link planted under the work name is removed, never written through.
TEST_F(DumpFileTest, PlantedLinkAtTheWorkNameIsNotFollowed) {
  const auto precious = dir_ / "precious";
  { std::ofstream(precious) << "keep me"; }
  std::filesystem::create_symlink(precious, dir_ / "d.dmp.partial");
  DumpFile file((dir_ / "d.dmp").string());
  ASSERT_TRUE(file.Create());
  const std::vector<uint8_t> block(5000, 0x42);
  ASSERT_TRUE(file.Sink()(block.data(), block.size()));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(std::filesystem::file_size(precious), 7u);
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "d.dmp"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "d.dmp"), 5000u);
}

}  // namespace
}  // namespace qnv::test
