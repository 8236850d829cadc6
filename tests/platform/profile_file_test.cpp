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

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qnv_profile_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ProfileFile, OnlyARegularFileIsRead) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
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

}  // namespace
}  // namespace qnv::platform
