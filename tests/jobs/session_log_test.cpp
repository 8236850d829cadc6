/*
 * Checks the session log at three levels. The first is the name builders that turn a port and a
 * local time into a file name. The second is SessionLogFile, which creates, writes and closes one
 * file in a folder. The third is SessionLog, which ties files to jobs through JobStarting and
 * JobEnded, with BeginPress/EndPress, Hold/Release and Append around them. Each test gets its own
 * temporary folder and reads back what reached the disk to prove which texts went into which file.
 */
#include "logs/session_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logs/session_log_file.h"
#include "session/job_runner.h"

namespace qnv::test {
namespace {

namespace fs = std::filesystem;

// One fixed time shared by every test, so every expected file name starts with the same
// date-and-time stamp.
const platform::LocalDateTime kAt{2026, 12, 15, 14, 30, 5};

// Reads the whole file in binary mode, so the comparison sees the file's bytes without any newline
// translation.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder per test, removed afterwards.
class SessionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep tests and repeated runs apart; remove_all clears what
    // an earlier run with the same seed left behind.
    dir_ = fs::temp_directory_path() /
           ("qnv-session-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions come back first, because the locked-folder test removes them and
    // remove_all could not enter the folder otherwise; the error_code overloads keep teardown from
    // throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so that comparing with an expected list does not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

// Each row gives a port and the part expected in the name. Separators and characters not allowed
// in file names become single underscores, and leading separators and dot runs vanish. Control and
// non-ASCII bytes are dropped.
TEST(SessionLogName, PortPartIsSafeInAFileName) {
  const struct {
    const char* port;
    const char* part;
  } cases[] = {
      {"COM3", "COM3"},
      {"/dev/pts/4", "dev_pts_4"},
      {"/dev/ttyUSB0", "dev_ttyUSB0"},
      {"\\\\.\\COM12", "COM12"},
      {"a b:c*?\"<>|d", "a_b_c_d"},
      {"../..", ""},
      {"..x..", "x"},
      {"", ""},
      {"\n\x1b\xff", ""},
      {"port\xc3\xa9", "port"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortFileNamePart(c.port), c.part) << c.port;
  }
  // An 18-character prefix plus 200 letters is cut to 64 characters, and the start of the name
  // survives the cut.
  const std::string longPart = PortFileNamePart("/dev/serial/by-id/" + std::string(200, 'x'));
  EXPECT_EQ(longPart.size(), 64u);
  EXPECT_EQ(longPart.rfind("dev_serial_by-id_x", 0), 0u);
}

// The name is the stamp, an underscore and the port part, then "-N" for a copy number. An empty
// port part drops the underscore as well, as the third case shows.
TEST(SessionLogName, DateTimePortAndCopyNumber) {
  EXPECT_EQ(SessionLogFileName(kAt, "COM3"), "2026-12-15_14-30-05_COM3.log");
  EXPECT_EQ(SessionLogFileName(kAt, "/dev/pts/4", 2), "2026-12-15_14-30-05_dev_pts_4-2.log");
  EXPECT_EQ(SessionLogFileName({2027, 1, 2, 3, 4, 5}, "", 3), "2027-01-02_03-04-05-3.log");
}

// Both the plain name and "-2" exist and "-3" is a link, so Create must land on "-4" while the
// older files keep their text and the link's target is never made.
TEST_F(SessionLogTest, ANameTakenIsNeverWrittenOver) {
  {
    std::ofstream(dir_ / "2026-12-15_14-30-05_COM3.log") << "first";
    std::ofstream(dir_ / "2026-12-15_14-30-05_COM3-2.log") << "second";
  }
  // A link in a free name's place is taken as taken, not followed.
  fs::create_symlink(dir_ / "elsewhere.log", dir_ / "2026-12-15_14-30-05_COM3-3.log");
  SessionLogFile file;
  ASSERT_TRUE(file.Create(dir_.string(), kAt, "COM3")) << file.Error();
  EXPECT_EQ(fs::path(file.Path()).filename(), "2026-12-15_14-30-05_COM3-4.log");
  ASSERT_TRUE(file.Write("new\n"));
  file.Close();
  EXPECT_EQ(ReadAll(dir_ / "2026-12-15_14-30-05_COM3.log"), "first");
  EXPECT_EQ(ReadAll(dir_ / "2026-12-15_14-30-05_COM3-2.log"), "second");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.log"));
  EXPECT_EQ(ReadAll(file.Path()), "new\n");
}

TEST_F(SessionLogTest, MissingFoldersAreMade) {
  SessionLogFile file;
  // Create makes every missing parent folder, two levels deep here.
  ASSERT_TRUE(file.Create((dir_ / "a" / "b").string(), kAt, "COM1")) << file.Error();
  EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "2026-12-15_14-30-05_COM1.log"));
}

TEST_F(SessionLogTest, AFolderThatTakesNoFileIsAnError) {
  std::ofstream(dir_ / "plain") << "x";
  SessionLogFile file;
  // A regular file standing where the folder should be makes Create fail with a message. The
  // failed file then refuses Write, a path below that file fails too, and nothing is left open.
  EXPECT_FALSE(file.Create((dir_ / "plain").string(), kAt, "COM1"));
  EXPECT_FALSE(file.Error().empty());
  EXPECT_FALSE(file.Write("dropped\n"));
  EXPECT_FALSE(file.Create((dir_ / "plain" / "below").string(), kAt, "COM1"));
  EXPECT_FALSE(file.IsOpen());

  fs::create_directory(dir_ / "locked");
  fs::permissions(dir_ / "locked", fs::perms::none);
  // With every permission removed, this probe shows whether the user is still let in; if so, the
  // refusal cannot be shown and the test is skipped.
  std::ofstream probe(dir_ / "locked" / "probe");
  if (probe.is_open()) GTEST_SKIP() << "permissions do not stop this user (root)";
  EXPECT_FALSE(file.Create((dir_ / "locked").string(), kAt, "COM1"));
  EXPECT_FALSE(file.Error().empty());
}

// Each text reaches the file as it is written, before the file is closed.
TEST_F(SessionLogTest, TextsArePlainAndOnDiskAtOnce) {
  SessionLogFile file;
  ASSERT_TRUE(file.Create(dir_.string(), kAt, "COM3"));
  ASSERT_TRUE(file.Write("\n  * Connecting to target phone"));
  // The text is read back before Close, so it must already be on disk.
  EXPECT_EQ(ReadAll(file.Path()), "\n  * Connecting to target phone");
  ASSERT_TRUE(file.Write("\r"));
  ASSERT_TRUE(file.Write("\n     Try to open COM3\t>\r\n"));
  // Both the lone "\r" and the one in "\r\n" are dropped while the tab stays, so the file holds
  // only "\n" line ends.
  EXPECT_EQ(ReadAll(file.Path()), "\n  * Connecting to target phone\n     Try to open COM3\t>\n");
}

// The runner's hooks bracket each job: the press's texts before the start
// and the worker's texts go into the job's file, nothing after its end.
TEST_F(SessionLogTest, OneFilePerJobThroughTheRunnersHooks) {
  platform::CancelToken cancel;
  JobRunner runner(cancel);
  SessionLog log;
  // Starts as "unset" so that the check after the first job proves JobStarting cleared it. The
  // hooks call JobStarting when the runner starts a job and JobEnded when it ends.
  std::string startError = "unset";
  runner.SetHooks({.starting = [&] { log.JobStarting(dir_.string(), kAt, "COM3", startError); },
                   .ended = [&] { log.JobEnded(); }});

  // A refused press writes no file.
  log.BeginPress();
  (void)log.Append("refused press\n");
  log.EndPress();
  EXPECT_TRUE(FileNames().empty());

  // Text appended in the press before runner.Start is kept and opens the job's file, ahead of the
  // worker's lines.
  log.BeginPress();
  (void)log.Append("\n  * Connecting");
  ASSERT_TRUE(runner.Start([&] {
    for (int i = 0; i < 3; ++i) (void)log.Append("\n  line " + std::to_string(i));
    (void)log.Append("\n");
    return JobResult::Success();
  }));
  log.EndPress();
  runner.Wait();
  EXPECT_EQ(startError, "");
  (void)log.Append("after the job\n");
  log.BeginPress();
  // The second job has the same stamp, finds the first name taken and gets the "-2" copy.
  ASSERT_TRUE(runner.Start([&] {
    (void)log.Append("second job\n");
    return JobResult::Success();
  }));
  log.EndPress();
  runner.Wait();

  ASSERT_EQ(FileNames(), (std::vector<std::string>{"2026-12-15_14-30-05_COM3-2.log",
                                                   "2026-12-15_14-30-05_COM3.log"}));
  EXPECT_EQ(ReadAll(dir_ / "2026-12-15_14-30-05_COM3.log"),
            "\n  * Connecting\n  line 0\n  line 1\n  line 2\n");
  EXPECT_EQ(ReadAll(dir_ / "2026-12-15_14-30-05_COM3-2.log"), "second job\n");
  EXPECT_EQ(log.OpenPath(), "");
}

// Cancel logs after the worker has gone; a held file takes those lines.
TEST_F(SessionLogTest, AHeldFileOutlivesTheJobUntilReleased) {
  SessionLog log;
  std::string error;
  // JobStarting is called here with no runner. After Release, Append drops its text, while
  // LastPath still names the file for reading back.
  ASSERT_TRUE(log.JobStarting(dir_.string(), kAt, "COM3", error)) << error;
  (void)log.Append("working");
  log.Hold();
  log.JobEnded();
  EXPECT_NE(log.OpenPath(), "");
  (void)log.Append("  CANCELED\n");
  log.Release();
  EXPECT_EQ(log.OpenPath(), "");
  (void)log.Append("dropped\n");
  EXPECT_EQ(ReadAll(log.LastPath()), "working  CANCELED\n");
}

TEST_F(SessionLogTest, NoFolderNoFileAndAFailedFolderSaysWhy) {
  SessionLog log;
  std::string error = "unset";
  // An empty folder means no log: JobStarting succeeds and clears the error, Append yields an
  // empty string, and no path is open.
  EXPECT_TRUE(log.JobStarting("", kAt, "COM3", error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(log.Append("text\n"), "");
  EXPECT_EQ(log.OpenPath(), "");

  std::ofstream(dir_ / "plain") << "x";
  // A folder that is really a file fails JobStarting, and the error says why.
  EXPECT_FALSE(log.JobStarting((dir_ / "plain").string(), kAt, "COM3", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(log.Append("text\n"), "");
}

}  // namespace
}  // namespace qnv::test
