/*
 * Tests DeviceSessionLock on Windows. Every spelling of a COM port, in any letter case and with or
 * without a device prefix, meets at one lock. A second holder is refused with Kind::OtherSession
 * until the first releases or is destroyed. The cross-process test reruns this program with only
 * the child test selected, passes the port and the expected outcome through environment variables,
 * and reads the verdict from the exit code.
 */
#include "platform/device_session_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace qnv::platform {
namespace {

using Kind = SessionLockRefusal::Kind;

TEST(WindowsSessionLock, EveryNameOfAPortMeetsAtOneLock) {
  DeviceSessionLock first;
  ASSERT_TRUE(first.Acquire("COM5"));
  EXPECT_TRUE(first.Held());
  for (const std::string name : {"COM5", "com5", "\\\\.\\com5", "\\\\.\\COM5", "\\\\?\\Com5"}) {
    DeviceSessionLock second;
    SessionLockRefusal refusal;
    EXPECT_FALSE(second.Acquire(name, &refusal)) << name;
    EXPECT_EQ(refusal.kind, Kind::OtherSession) << name;
    EXPECT_FALSE(second.Held()) << name;
  }
  // Another port is free; COM50 is not COM5.
  for (const std::string name : {"COM6", "COM50"}) {
    DeviceSessionLock other;
    EXPECT_TRUE(other.Acquire(name)) << name;
  }
  EXPECT_TRUE(DeviceSessionLock::SameDevice("\\\\.\\com5", "COM5"));
  EXPECT_FALSE(DeviceSessionLock::SameDevice("COM5", "COM50"));
  EXPECT_EQ(DeviceSessionLock::LockPathsFor("\\\\.\\com5"),
            std::vector<std::string>({"Local\\qnvdl-port-COM5"}));
  EXPECT_TRUE(DeviceSessionLock::PortLockPathsFor("COM5").empty());  // no LCK.. files
}

TEST(WindowsSessionLock, ReleaseLetsTheNextSessionTakeThePort) {
  DeviceSessionLock first;
  DeviceSessionLock second;
  ASSERT_TRUE(first.Acquire("\\\\.\\COM5"));
  SessionLockRefusal refusal;
  EXPECT_FALSE(second.Acquire("COM5", &refusal));
  first.Release();
  EXPECT_FALSE(first.Held());
  // Set to a refusal first, so the check below proves that a successful Acquire clears it to None.
  refusal.kind = Kind::OtherSession;
  EXPECT_TRUE(second.Acquire("COM5", &refusal));
  EXPECT_EQ(refusal.kind, Kind::None);
  {
    DeviceSessionLock third;
    EXPECT_FALSE(third.Acquire("com5"));
    second.Release();
    EXPECT_TRUE(third.Acquire("com5"));
  }  // the destructor lets go too
  EXPECT_TRUE(first.Acquire("COM5"));
}

// Run in a child process of this program by the test below it: whether
// this process may take the port the variables name.
TEST(WindowsSessionLockChild, TakesThePortOrIsRefused) {
  const char* port = std::getenv("QNV_LOCK_CHILD_PORT");
  const char* expect = std::getenv("QNV_LOCK_CHILD_EXPECT");
  // In an ordinary run the variables are absent, so this test skips rather than fails.
  if (port == nullptr || expect == nullptr) GTEST_SKIP() << "run by the test below";
  DeviceSessionLock lock;
  SessionLockRefusal refusal;
  const bool taken = lock.Acquire(port, &refusal);
  EXPECT_EQ(taken, std::string(expect) == "free");
  EXPECT_EQ(refusal.kind, taken ? Kind::None : Kind::OtherSession);
}

// The exit code of this program run with only the child's test.
DWORD RunChild(const char* port, const char* expect) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsSessionLockChild.*";
  SetEnvironmentVariableA("QNV_LOCK_CHILD_PORT", port);
  SetEnvironmentVariableA("QNV_LOCK_CHILD_EXPECT", expect);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The variables are cleared right after CreateProcessW has copied the environment into the
  // child, so later tests in this process never see them.
  SetEnvironmentVariableA("QNV_LOCK_CHILD_PORT", nullptr);
  SetEnvironmentVariableA("QNV_LOCK_CHILD_EXPECT", nullptr);
  // 1000 marks a child that never started and 1001 one that did not finish within two minutes.
  // Both stay apart from the 0 a passing child returns.
  if (!started) return 1000;
  DWORD code = 1001;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(WindowsSessionLock, ASessionInAnotherProcessIsRefused) {
  {
    DeviceSessionLock held;
    ASSERT_TRUE(held.Acquire("COM5"));
    // While this process holds COM5, the child must be refused even under another spelling.
    EXPECT_EQ(RunChild("\\\\.\\com5", "taken"), 0u);
  }
  EXPECT_EQ(RunChild("COM5", "free"), 0u);
}

}  // namespace
}  // namespace qnv::platform
