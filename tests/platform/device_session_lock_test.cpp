#include "platform/device_session_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/foreign_holder.h"
#include "tests/support/pty_pair.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pid of a process that has ended: no program runs under it.
pid_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// "      1234\n", as most serial programs write their LCK..name files.
std::string HdbText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

class DeviceSessionLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qnv_devlock_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lock");
    fs::create_directories(dir_ / "var-lock");
    folders_.sessionDirs = {(dir_ / "lock").string()};
    folders_.portLockDirs = {(dir_ / "lock").string(), (dir_ / "var-lock").string()};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A second session on each name is refused while another holds the device.
  void ExpectBusyByEveryName(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      DeviceSessionLock second(folders_);
      SessionLockRefusal refusal;
      EXPECT_FALSE(second.Acquire(name, &refusal)) << name;
      EXPECT_EQ(refusal.kind, SessionLockRefusal::Kind::OtherSession) << name;
    }
  }

  // The files in the lock folders.
  std::vector<std::string> LockFiles() const {
    std::vector<std::string> names;
    for (const char* folder : {"lock", "var-lock"}) {
      for (const auto& entry : fs::directory_iterator(dir_ / folder)) {
        names.push_back(entry.path().string());
      }
    }
    return names;
  }

  fs::path dir_;
  LockFolders folders_;
};

TEST_F(DeviceSessionLockTest, OneSessionPerDeviceWhateverItsName) {
  const std::string device = (dir_ / "ttyFAKE0").string();
  std::ofstream(device) << "";
  fs::create_symlink(device, dir_ / "by-id-phone");

  DeviceSessionLock first(folders_);
  SessionLockRefusal refusal;
  refusal.kind = SessionLockRefusal::Kind::OtherSession;
  ASSERT_TRUE(first.Acquire(device, &refusal));
  EXPECT_EQ(refusal.kind, SessionLockRefusal::Kind::None);
  ExpectBusyByEveryName({device, (dir_ / "by-id-phone").string()});
  first.Release();
  DeviceSessionLock after(folders_);
  EXPECT_TRUE(after.Acquire((dir_ / "by-id-phone").string(), &refusal));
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
  DeviceSessionLock first(folders_);
  ASSERT_TRUE(first.Acquire(pty.SlavePath()));
  ExpectBusyByEveryName({alias});
  DeviceSessionLock elsewhere(folders_);
  EXPECT_TRUE(elsewhere.Acquire(other.SlavePath()));
  first.Release();
  DeviceSessionLock byAlias(folders_);
  ASSERT_TRUE(byAlias.Acquire(alias));
  ExpectBusyByEveryName({pty.SlavePath()});
}

// A phone's USB port appears only after its session has started: a session
// started after it appeared, by the same name, still meets the first one.
TEST_F(DeviceSessionLockTest, ANameThatAppearsLaterMeetsTheSessionThatWaitsForIt) {
  const std::string later = (dir_ / "ttyACM-later").string();
  DeviceSessionLock first(folders_);
  ASSERT_TRUE(first.Acquire(later));
  std::ofstream(later) << "";
  ExpectBusyByEveryName({later});
}

// A session marks its port for other serial programs with its pid, and
// leaves no file behind: not when released, not when it ends holding the
// port; a second session then finds the port free.
TEST_F(DeviceSessionLockTest, NoLockFileStaysBehind) {
  const std::string device = (dir_ / "ttyFAKE0").string();
  std::ofstream(device) << "";
  fs::create_symlink(device, dir_ / "by-id-phone");
  {
    DeviceSessionLock lock(folders_);
    ASSERT_TRUE(lock.Acquire((dir_ / "by-id-phone").string()));
    EXPECT_EQ(ReadFile(dir_ / "lock" / "LCK..ttyFAKE0"), HdbText(::getpid()));
    lock.Release();
    EXPECT_EQ(LockFiles(), std::vector<std::string>{});
    ASSERT_TRUE(lock.Acquire(device));
  }
  EXPECT_EQ(LockFiles(), std::vector<std::string>{});
  DeviceSessionLock again(folders_);
  EXPECT_TRUE(again.Acquire(device));
}

// An exit that skips the destructors (a second Ctrl-C) still takes the
// files of every lock along.
TEST_F(DeviceSessionLockTest, AQuickExitLeavesNoLockFile) {
  const std::string device = (dir_ / "ttyFAKE0").string();
  std::ofstream(device) << "";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DeviceSessionLock first(folders_);
    DeviceSessionLock second(folders_);
    if (!first.Acquire(device) || !second.Acquire((dir_ / "ttyACM-later").string())) ::_exit(1);
    DeviceSessionLock::RemoveAllFilesBeforeExit();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(LockFiles(), std::vector<std::string>{});
}

// A session that died left its lock file, which no one holds: the next
// session takes it over, and removes it at its end.
TEST_F(DeviceSessionLockTest, AFileLeftByADeadSessionIsTakenOver) {
  const std::string device = (dir_ / "ttyFAKE0").string();
  std::ofstream(device) << "";
  const std::vector<std::string> paths = DeviceSessionLock::LockPathsFor(device, folders_);
  for (const std::string& path : paths) std::ofstream(path) << "";
  {
    DeviceSessionLock lock(folders_);
    ASSERT_TRUE(lock.Acquire(device));
    ExpectBusyByEveryName({device});
  }
  EXPECT_EQ(LockFiles(), std::vector<std::string>{});
}

// Sessions in several processes taking and leaving one device over and
// over, each removing its files on the way out: never two at once. A port
// not there yet has one lock file, its name's, so no second file covers for
// the check that the file locked is still the one at its path. (The race
// that check closes is narrow; this meets it seldom.)
TEST_F(DeviceSessionLockTest, ProcessesTakingTurnsNeverHoldADeviceTogether) {
  const std::string device = (dir_ / "ttyACM-later").string();
  ASSERT_EQ(DeviceSessionLock::LockPathsFor(device, folders_).size(), 1u);
  const std::string inside = (dir_ / "inside").string();
  std::vector<pid_t> children;
  for (int child = 0; child < 3; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each its turns, however long it waits for them: the others end.
      for (int held = 0; held < 200;) {
        DeviceSessionLock lock(folders_);
        if (!lock.Acquire(device)) {
          ::usleep(20);
          continue;
        }
        ++held;
        // Only the holder may be inside; a second one finds the mark.
        const int mark = ::open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (mark < 0) ::_exit(1);
        ::close(mark);
        ::usleep(50);
        ::unlink(inside.c_str());
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (1: two sessions held the device at once)";
  }
  EXPECT_EQ(LockFiles(), std::vector<std::string>{});
}

// Other serial programs' LCK..name files: one whose program runs refuses the
// port and names that program; one whose program has ended does not.
struct PortLockCase {
  const char* name;
  const char* folder;    // "lock" or "var-lock"
  const char* fileName;  // in it
  // The file's text for the pid of the program that wrote it.
  std::function<std::string(pid_t)> text;
  bool running;  // whether that program still runs
  bool refused;
  bool namesProgram;  // the refusal names the program
};

void PrintTo(const PortLockCase& c, std::ostream* out) {
  *out << c.name;
}

class PortLockFiles : public DeviceSessionLockTest,
                      public ::testing::WithParamInterface<PortLockCase> {};

std::string BinaryText(pid_t pid) {
  const int32_t value = pid;
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST_P(PortLockFiles, ARunningProgramsFileRefusesThePort) {
  const PortLockCase& c = GetParam();
  const std::string device = (dir_ / "ttyFAKE0").string();
  std::ofstream(device) << "";
  fs::create_symlink(device, dir_ / "by-id-phone");
  const test::ForeignHolder program("/dev/null");
  ASSERT_GT(program.Pid(), 0);
  const pid_t pid = c.running ? program.Pid() : EndedPid();
  const fs::path lockFile = dir_ / c.folder / c.fileName;
  std::ofstream(lockFile, std::ios::binary) << c.text(pid);

  DeviceSessionLock lock(folders_);
  SessionLockRefusal refusal;
  EXPECT_EQ(lock.Acquire((dir_ / "by-id-phone").string(), &refusal), !c.refused);
  if (c.refused) {
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(refusal.kind, SessionLockRefusal::Kind::LockFile);
    EXPECT_EQ(refusal.lockFile, lockFile.string());
    EXPECT_EQ(refusal.owner.pid, c.namesProgram ? pid : 0);
    EXPECT_EQ(refusal.owner.command, c.namesProgram ? test::ForeignHolder::kCommand : "");
    // The other program's file stays, and none of ours does.
    EXPECT_EQ(LockFiles(), std::vector<std::string>{lockFile.string()});
  } else {
    EXPECT_EQ(refusal.kind, SessionLockRefusal::Kind::None);
    lock.Release();
    // A stale file where ours goes has made way for ours; one elsewhere is
    // left alone.
    const bool ours = lockFile == dir_ / "lock" / "LCK..ttyFAKE0";
    EXPECT_EQ(LockFiles(),
              ours ? std::vector<std::string>{} : std::vector<std::string>{lockFile.string()});
  }
}

INSTANTIATE_TEST_SUITE_P(
    OtherPrograms, PortLockFiles,
    ::testing::Values(
        PortLockCase{"TenCharacters", "lock", "LCK..ttyFAKE0", HdbText, true, true, true},
        PortLockCase{"PlainNumber", "lock", "LCK..ttyFAKE0",
                     [](pid_t pid) { return std::to_string(pid); }, true, true, true},
        PortLockCase{"BinaryInt", "lock", "LCK..ttyFAKE0", BinaryText, true, true, true},
        PortLockCase{"SecondFolder", "var-lock", "LCK..ttyFAKE0", HdbText, true, true, true},
        PortLockCase{"ByTheLinksName", "var-lock", "LCK..by-id-phone", HdbText, true, true, true},
        PortLockCase{"NamesNoProcess", "lock", "LCK..ttyFAKE0",
                     [](pid_t) { return std::string("busy\n"); }, true, true, false},
        PortLockCase{"StaleWhereOursGoes", "lock", "LCK..ttyFAKE0", HdbText, false, false, false},
        PortLockCase{"StaleBinary", "lock", "LCK..ttyFAKE0", BinaryText, false, false, false},
        PortLockCase{"StaleElsewhere", "var-lock", "LCK..ttyFAKE0", HdbText, false, false, false},
        PortLockCase{"OtherPort", "lock", "LCK..ttyFAKE1", HdbText, true, false, false}),
    [](const ::testing::TestParamInfo<PortLockCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace qnv::platform
