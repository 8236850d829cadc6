// The settings file as a file: what is read, what is never replaced, and
// writers in several processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/profile.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named by pid and test name, so concurrent runs cannot share a
// settings file; it is removed before and after the test.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qnv_profile_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run of the same test left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "qnvdl.INI").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Keeps only the permission bits, without the file type; if stat fails, the zeroed struct gives
  // 0.
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ProfileFile, ReadOnlyFileStaysUnchanged) {
  const std::string text = "[QuokkaDL]\nUartPort=3\n";
  std::ofstream(path_) << text;
  ::chmod(path_.c_str(), 0444);
  Profile profile(path_);
  EXPECT_FALSE(profile.WriteInt("QuokkaDL", "UartPort", 5));
  EXPECT_FALSE(profile.WriteString("QuokkaDL", "m_strImageFileName", "/img/a.img"));
  EXPECT_EQ(Read(path_), text);
  EXPECT_EQ(ModeOf(path_), 0444u);
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UartPort", 0), 3);
}

TEST_F(ProfileFile, ReplacedFileKeepsItsMode) {
  std::ofstream(path_) << "[QuokkaDL]\nUartPort=3\n";
  ::chmod(path_.c_str(), 0600);
  Profile profile(path_);
  ASSERT_TRUE(profile.WriteInt("QuokkaDL", "UartPort", 5));
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UartPort", 0), 5);
  // The file rewritten by WriteInt must still have the 0600 it had before.
  EXPECT_EQ(ModeOf(path_), 0600u);
}

TEST_F(ProfileFile, OnlyARegularFileIsRead) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // Three things that are not a regular file stand at the settings path: a folder, a FIFO and a
  // symlink loop.
  const Case cases[] = {
      {"folder", [](const std::string& p) { fs::create_directories(p + "/sub"); }},
      {"FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
      {"symlink loop",
       [](const std::string& p) {
         fs::create_symlink(p + ".b", p);
         fs::create_symlink(p, p + ".b");
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, so the previous one's entry is gone.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(path_);
    Profile profile(path_);
    // Answered at once with the defaults; a FIFO would otherwise hang here.
    EXPECT_EQ(profile.GetInt("QuokkaDL", "UartPort", 7), 7) << c.what;
    EXPECT_TRUE(profile.GetSection("Ports").empty()) << c.what;
    EXPECT_FALSE(profile.WriteInt("QuokkaDL", "UartPort", 2)) << c.what;
  }
  fs::create_directories(dir_);
}

TEST_F(ProfileFile, WritersInSeveralProcessesLoseNoValue) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  // Four forked children each write 25 distinct keys into one section at the same time; all 100
  // must survive, so no writer's rewrite may lose another's values.
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Profile profile(path_);
      bool ok = true;
      for (int v = 0; v < kValuesEach; ++v) {
        // Once any write fails, ok stays false, and the child exits with 1.
        ok &= profile.WriteInt("Writers", "w" + std::to_string(w) + "_" + std::to_string(v), v);
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Profile(path_).GetSection("Writers").size(), size_t{kWriters * kValuesEach});
}

}  // namespace
}  // namespace qnv::platform
