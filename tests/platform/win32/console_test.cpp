/*
 * Tests the Windows console layer against real files in a per-test folder, and tests the hand-off
 * of console control events. The file tests check that file identity follows the file and not the
 * handle, and what the stream queries report once output and error point at files. The interrupt
 * tests feed events straight into the backend and collect the counts an InterruptWatcher's
 * callback receives.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console_backend_win32.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

class ConsoleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qnv_console_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Handles are closed first because a file opened without delete sharing cannot be removed. The
    // error_code keeps remove_all from throwing out of TearDown.
    for (HANDLE handle : opened_) CloseHandle(handle);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  HANDLE Open(const std::string& name) {
    const HANDLE handle =
        CreateFileW((dir_ / name).wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    // OPEN_ALWAYS creates the file on the first Open, so a second Open of the same name gives a
    // second handle to that same file.
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << name;
    opened_.push_back(handle);
    return handle;
  }

  fs::path dir_;
  std::vector<HANDLE> opened_;
};

TEST_F(ConsoleFiles, OneFileHoweverItIsOpened) {
  const HANDLE log = Open("log.txt");
  const HANDLE logAgain = Open("log.txt");
  const HANDLE other = Open("other.txt");
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), log, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  opened_.push_back(duplicate);

  using console_backend::SameOpenFile;
  EXPECT_TRUE(SameOpenFile(log, log));
  EXPECT_TRUE(SameOpenFile(log, duplicate));
  EXPECT_TRUE(SameOpenFile(log, logAgain));  // one file on one volume
  EXPECT_FALSE(SameOpenFile(log, other));
  EXPECT_FALSE(SameOpenFile(log, nullptr));
  EXPECT_FALSE(SameOpenFile(INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE));  // both closed
}

// What 2>&1 and 2>err.txt give the standard streams.
TEST_F(ConsoleFiles, StandardStreamsIntoOneFileOrTwo) {
  const HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE savedErr = GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE out = Open("out.txt");
  const HANDLE err = Open("err.txt");

  // Both streams are swapped before any query and put back before any expectation is checked, so
  // the process's own handles are restored whatever the checks find.
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, out);
  const bool oneFile = SameFile(StdStream::Out, StdStream::Err);
  const bool terminal = IsTerminal(StdStream::Err);
  const int columns = TerminalColumns(StdStream::Err);
  const bool colour = ConsoleTakesColour(StdStream::In);
  SetStdHandle(STD_ERROR_HANDLE, err);
  const bool twoFiles = SameFile(StdStream::Out, StdStream::Err);
  SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
  SetStdHandle(STD_ERROR_HANDLE, savedErr);

  EXPECT_TRUE(oneFile);
  EXPECT_FALSE(twoFiles);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(columns, 0);
  EXPECT_TRUE(colour);  // escapes into a file stay bytes
}

// The counts the watcher's thread hands on, as they arrive.
class Interrupts {
 public:
  void Add(int count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    counts_.push_back(count);
    arrived_.notify_all();
  }
  std::vector<int> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits at most 20 seconds and then returns whatever has arrived, so a missing count fails the
    // comparison as a shorter vector instead of hanging the test.
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return counts_.size() >= n; });
    return counts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<int> counts_;
};

TEST(InterruptWatcher, EachControlEventIsCountedOnTheWatchersThread) {
  Interrupts interrupts;
  const DWORD handler = GetCurrentThreadId();
  // It starts equal to the test's own thread, so the check after the block also fails if the
  // callback never ran.
  DWORD watcher = handler;
  {
    InterruptWatcher watching([&](int count) {
      watcher = GetCurrentThreadId();
      interrupts.Add(count);
    });
    // Events are fed to the backend directly rather than raised on a real console. The counts grow
    // 1, 2, 3 across Ctrl+C, Ctrl+Break and a call through OnConsoleControl.
    EXPECT_TRUE(console_backend::HandOffInterrupt(CTRL_C_EVENT));
    EXPECT_EQ(interrupts.WaitFor(1), std::vector<int>({1}));
    EXPECT_TRUE(console_backend::HandOffInterrupt(CTRL_BREAK_EVENT));
    EXPECT_EQ(interrupts.WaitFor(2), std::vector<int>({1, 2}));
    EXPECT_TRUE(console_backend::OnConsoleControl(CTRL_C_EVENT));
    EXPECT_EQ(interrupts.WaitFor(3), std::vector<int>({1, 2, 3}));
    // Logging off and shutting down are the system's to handle.
    EXPECT_FALSE(console_backend::HandOffInterrupt(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(console_backend::HandOffInterrupt(CTRL_SHUTDOWN_EVENT));
  }
  EXPECT_NE(watcher, handler);
  // Without a watcher the system's default handling ends the process.
  EXPECT_FALSE(console_backend::HandOffInterrupt(CTRL_C_EVENT));
}

TEST(InterruptWatcher, ANewWatcherCountsFromOneAndClosingIsAnInterrupt) {
  // The second round shows that the count restarts at 1 for a new watcher instead of carrying on.
  for (int round = 0; round < 2; ++round) {
    Interrupts interrupts;
    InterruptWatcher watching([&](int count) { interrupts.Add(count); });
    EXPECT_TRUE(console_backend::HandOffInterrupt(CTRL_CLOSE_EVENT));
    EXPECT_EQ(interrupts.WaitFor(1), std::vector<int>({1})) << round;
  }
}

}  // namespace
}  // namespace qnv::platform
