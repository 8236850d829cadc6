#include "platform/device_session_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

TEST(DeviceSessionLockTest, OneSessionPerDeviceWhateverItsName) {
  const fs::path dir = fs::temp_directory_path() / ("qnv_devlock_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string device = (dir / "ttyFAKE0").string();
  std::ofstream(device) << "";
  fs::create_symlink(device, dir / "by-id-phone");

  DeviceSessionLock first;
  bool busy = true;
  ASSERT_TRUE(first.Acquire(device, &busy));
  EXPECT_FALSE(busy);
  for (const std::string& name : {device, (dir / "by-id-phone").string()}) {
    DeviceSessionLock second;
    EXPECT_FALSE(second.Acquire(name, &busy)) << name;
    EXPECT_TRUE(busy) << name;
  }
  first.Release();
  DeviceSessionLock after;
  EXPECT_TRUE(after.Acquire((dir / "by-id-phone").string(), &busy));
  after.Release();
  fs::remove(DeviceSessionLock::LockPathFor(device));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qnv::platform
