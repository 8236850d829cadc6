#include "platform/device_session_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/pty_pair.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

class DeviceSessionLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qnv_devlock_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The lock files stay behind as they do for the tool; the test's go.
  void TearDown() override {
    for (const std::string& path : lockFiles_) fs::remove(path);
    fs::remove_all(dir_);
  }

  // The name; its lock files are removed at the end.
  std::string Named(const std::string& name) {
    for (const std::string& path : DeviceSessionLock::LockPathsFor(name)) {
      lockFiles_.push_back(path);
    }
    return name;
  }

  // A second session on each name is refused while another holds the device.
  void ExpectBusyByEveryName(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      Named(name);
      DeviceSessionLock second;
      bool busy = false;
      EXPECT_FALSE(second.Acquire(name, &busy)) << name;
      EXPECT_TRUE(busy) << name;
    }
  }

  fs::path dir_;
  std::vector<std::string> lockFiles_;
};

TEST_F(DeviceSessionLockTest, OneSessionPerDeviceWhateverItsName) {
  const std::string device = (dir_ / "ttyFAKE0").string();
  std::ofstream(device) << "";
  fs::create_symlink(device, dir_ / "by-id-phone");

  DeviceSessionLock first;
  bool busy = true;
  ASSERT_TRUE(first.Acquire(Named(device), &busy));
  EXPECT_FALSE(busy);
  ExpectBusyByEveryName({device, (dir_ / "by-id-phone").string()});
  first.Release();
  DeviceSessionLock after;
  EXPECT_TRUE(after.Acquire((dir_ / "by-id-phone").string(), &busy));
}

// A second device node made with mknod is another file with the same device
// number: it is the same port.
TEST_F(DeviceSessionLockTest, ASecondDeviceNodeIsTheSameDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  qnv::test::PtyPair pty;
  qnv::test::PtyPair other;
  ASSERT_TRUE(pty.Ok() && other.Ok());
  struct stat slave;
  ASSERT_EQ(::stat(pty.SlavePath().c_str(), &slave), 0);
  const std::string alias = (dir_ / "alias").string();
  if (::mknod(alias.c_str(), S_IFCHR | 0600, slave.st_rdev) != 0) {
    GTEST_SKIP() << "mknod refused here: " << std::strerror(errno);
  }

  EXPECT_TRUE(DeviceSessionLock::SameDevice(pty.SlavePath(), alias));
  EXPECT_FALSE(DeviceSessionLock::SameDevice(other.SlavePath(), alias));
  DeviceSessionLock first;
  ASSERT_TRUE(first.Acquire(Named(pty.SlavePath()), nullptr));
  ExpectBusyByEveryName({alias});
  DeviceSessionLock elsewhere;
  EXPECT_TRUE(elsewhere.Acquire(Named(other.SlavePath()), nullptr));
  first.Release();
  DeviceSessionLock byAlias;
  ASSERT_TRUE(byAlias.Acquire(Named(alias), nullptr));
  ExpectBusyByEveryName({pty.SlavePath()});
}

// A phone's USB port appears only after its session has started: a session
// started after it appeared, by the same name, still meets the first one.
TEST_F(DeviceSessionLockTest, ANameThatAppearsLaterMeetsTheSessionThatWaitsForIt) {
  const std::string later = (dir_ / "ttyACM-later").string();
  DeviceSessionLock first;
  ASSERT_TRUE(first.Acquire(Named(later), nullptr));
  std::ofstream(later) << "";
  ExpectBusyByEveryName({later});
}

}  // namespace
}  // namespace qnv::platform
