// The dump file: blocks go to "<chosen>.partial" and only a complete file
// that reached the disk takes the chosen name.
#include "dump/dump_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/job_context.h"
#include "jobs/progress_callbacks.h"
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
  DumpFile file(ctx_, chosen.string());
  ASSERT_TRUE(file.Create());
  const std::vector<uint8_t> block(5000, 0x42);
  ASSERT_TRUE(DumpDataSink(ctx_)(block.data(), block.size()));
  EXPECT_EQ(std::filesystem::file_size(chosen), 3u);  // untouched while the dump runs
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ctx_.dumpFile, nullptr);
  EXPECT_EQ(std::filesystem::file_size(chosen), 5000u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.dmp.partial"));
}

TEST_F(DumpFileTest, UnfinishedDumpStaysPartialWithItsSize) {
  const auto chosen = dir_ / "b.dmp";
  {
    DumpFile file(ctx_, chosen.string());
    ASSERT_TRUE(file.Create());
    const std::vector<uint8_t> block(0x10000, 0x17);
    ASSERT_TRUE(DumpDataSink(ctx_)(block.data(), block.size()));
    EXPECT_EQ(file.KeepPartial(), 0x10000u);
  }
  EXPECT_FALSE(std::filesystem::exists(chosen));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "b.dmp.partial"), 0x10000u);
}

// A full disk: a large block is refused by the sink at once (the read-back
// stops); a small one that only fails when flushed makes the commit fail.
// Either way the work file and the system's reason are named.
TEST_F(DumpFileTest, FullDiskFailsTheSinkOrTheCommit) {
  for (const size_t size : {size_t{0x10000}, size_t{100}}) {
    SCOPED_TRACE(size);
    const auto chosen = dir_ / "c.dmp";
    DumpFile file(ctx_, chosen.string());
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
  DumpFile file(ctx_, (dir_ / "no-such-folder" / "d.dmp").string());
  EXPECT_FALSE(file.Create());
  EXPECT_EQ(ctx_.dumpFile, nullptr);
  EXPECT_EQ(file.Failure().path, (dir_ / "no-such-folder").string());
  EXPECT_EQ(file.Failure().reason, "No such file or directory");
}

// A link planted under the work name is removed, never written through.
TEST_F(DumpFileTest, PlantedLinkAtTheWorkNameIsNotFollowed) {
  const auto precious = dir_ / "precious";
  { std::ofstream(precious) << "keep me"; }
  std::filesystem::create_symlink(precious, dir_ / "d.dmp.partial");
  DumpFile file(ctx_, (dir_ / "d.dmp").string());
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
