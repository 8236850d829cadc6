#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/pty_pair.h"

namespace qnv::platform {
namespace {

using qnv::test::PtyPair;

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Reads from the tool side until n bytes arrived or the wall-clock limit.
std::vector<uint8_t> ReadAll(SerialPort& port, size_t n, int limitMs = 5000) {
  std::vector<uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  uint8_t chunk[512];
  while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
    const long r = port.Read(chunk, std::min(sizeof chunk, n - out.size()), 100, nullptr);
    if (r < 0) break;
    out.insert(out.end(), chunk, chunk + r);
  }
  return out;
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    std::string error;
    ASSERT_TRUE(port.Open(pty.SlavePath(), &error)) << error;
  }

  PtyPair pty;
  SerialPort port;
  CancelToken cancel;
};

TEST(SerialPortOpen, FailuresCarryTheSystemText) {
  SerialPort port;
  std::string error;
  EXPECT_FALSE(port.Open("/dev/no-such-serial-port", &error));
  // The system's text first; what to do about it on the next line.
  EXPECT_EQ(error.substr(0, error.find('\n')), "No such file or directory");
  EXPECT_NE(error.find("\n/dev/no-such-serial-port is not there"), std::string::npos) << error;
  EXPECT_FALSE(port.IsOpen());

  // A plain file is not a serial port.
  char path[] = "/tmp/qnv-not-a-port-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  error.clear();
  EXPECT_FALSE(port.Open(path, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(port.IsOpen());
  close(fd);
  unlink(path);
}

TEST_F(SerialPortTest, SecondOpenFailsInThisAndAnotherProcessUntilClosed) {
  SerialPort second;
  std::string error;
  EXPECT_FALSE(second.Open(pty.SlavePath(), &error));
  EXPECT_EQ(error.substr(0, error.find('\n')), "Device or resource busy");
  EXPECT_NE(error.find("\n" + pty.SlavePath() + " is busy"), std::string::npos) << error;

  // Another process (the operator started the tool twice).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SerialPort other;
    std::string otherError;
    _exit(other.Open(pty.SlavePath(), &otherError) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the other process opened a port in use";

  port.Close();
  EXPECT_TRUE(second.Open(pty.SlavePath(), &error)) << error;
}

TEST_F(SerialPortTest, AnySpeedIsAcceptedWithEitherParity) {
  const uint32_t speeds[] = {115200, 460800, 812000, 921600, 9600};
  for (Parity parity : {Parity::None, Parity::Even}) {
    for (uint32_t speed : speeds) {
      EXPECT_TRUE(port.Configure(speed, parity)) << speed;
      EXPECT_EQ(port.Speed(), speed);
    }
  }
  EXPECT_TRUE(port.SetSpeed(812000));
  EXPECT_EQ(port.Speed(), 812000u);
  EXPECT_FALSE(port.SetSpeed(0));
  EXPECT_EQ(port.Speed(), 812000u);
}

// Raw mode: no byte is translated, swallowed or doubled in either direction
// (CR/LF, XON/XOFF, interrupt characters, 0xFF).
TEST_F(SerialPortTest, EveryByteValueCrossesBothWays) {
  const auto bytes = AllByteValues();
  for (Parity parity : {Parity::None, Parity::Even}) {
    SCOPED_TRACE(parity == Parity::Even ? "even parity" : "no parity");
    ASSERT_TRUE(port.Configure(115200, parity));

    ASSERT_EQ(port.Write(bytes.data(), bytes.size(), 2000, nullptr), 256);
    EXPECT_EQ(pty.ReadExactly(256), bytes);

    ASSERT_TRUE(pty.Write(bytes));
    EXPECT_EQ(ReadAll(port, 256), bytes);
  }
}

TEST_F(SerialPortTest, ReadReturnsWhatArrivedAndZeroOnSilence) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  uint8_t buffer[16];
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 20, nullptr), 0);
  EXPECT_EQ(port.Read(buffer, 0, 20, nullptr), 0);

  ASSERT_TRUE(pty.Write("abc"));
  std::vector<uint8_t> got = ReadAll(port, 3);
  EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
}

TEST_F(SerialPortTest, WriteGivesUpAtItsTimeLimitWhenNobodyReads) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  std::vector<uint8_t> block(4096, 0x55);
  // Fill the line until it takes nothing more for a while (the other side's
  // buffers drain into each other for a moment after each write).
  size_t total = 0;
  long n = 0;
  do {
    n = port.Write(block.data(), block.size(), 100, nullptr);
    ASSERT_GE(n, 0);
    total += static_cast<size_t>(n);
  } while (n > 0 && total < (64u << 20));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(port.Write(block.data(), block.size(), 20, nullptr), 0);

  // Once the other side reads, the line takes bytes again.
  pty.Drain();
  EXPECT_GT(port.Write(block.data(), block.size(), 2000, nullptr), 0);
}

// The input purge drops what the phone said, never what we wrote.
TEST_F(SerialPortTest, PurgeInputDropsUnreadInputOnly) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  ASSERT_TRUE(pty.Write(std::vector<uint8_t>(100, 0x42)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (port.Available() < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(port.Available(), 100u);
  const std::vector<uint8_t> ours = AllByteValues();
  ASSERT_EQ(port.Write(ours.data(), ours.size(), 2000, nullptr), 256);
  port.PurgeInput();
  EXPECT_EQ(port.Available(), 0u);
  uint8_t buffer[8];
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 20, nullptr), 0);
  EXPECT_EQ(pty.ReadExactly(256), ours);
}

// A pseudo-terminal has no transmitter: what we wrote is its peer's input
// already, so the drain has nothing to wait for, and the bytes stay there
// for the peer, however late it reads, even after the port is closed.
TEST_F(SerialPortTest, DrainOfAPseudoTerminalReturnsAtOnceAndKeepsTheBytes) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  const std::vector<uint8_t> ours(3000, 0x5A);
  ASSERT_EQ(port.Write(ours.data(), ours.size(), 2000, nullptr), 3000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(port.DrainOutput(20000, &cancel));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  port.PurgeInput();
  port.Close();
  EXPECT_EQ(pty.ReadExactly(3000), ours);
}

TEST_F(SerialPortTest, CancelledDrainWaitsForNothing) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  cancel.Request();
  EXPECT_FALSE(port.DrainOutput(20000, &cancel));
}

TEST_F(SerialPortTest, CancelStopsACallAtOnce) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  uint8_t buffer[8] = {};

  std::atomic<long> result{1};
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    result = port.Read(buffer, sizeof buffer, 20000, &cancel);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  const auto requested = std::chrono::steady_clock::now();
  cancel.Request();
  reader.join();
  const auto took = std::chrono::steady_clock::now() - requested;
  EXPECT_EQ(result.load(), -1);
  EXPECT_LT(took, std::chrono::milliseconds(200));

  // A token already requested fails every call without waiting.
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 20000, &cancel), -1);
  EXPECT_EQ(port.Write(buffer, sizeof buffer, 20000, &cancel), -1);
  cancel.Reset();
  EXPECT_EQ(port.Write(buffer, sizeof buffer, 2000, &cancel), 8);
}

TEST_F(SerialPortTest, HangUpFailsReadAndWrite) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  pty.CloseMaster();
  uint8_t buffer[8] = {};
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 5000, nullptr), -1);
  EXPECT_TRUE(port.Gone());
  EXPECT_EQ(port.Write(buffer, sizeof buffer, 5000, nullptr), -1);
  EXPECT_TRUE(port.Gone());
}

// The cable is pulled while a read waits for the phone: the read fails the
// moment it happens, not when its time is up, and says the device is gone.
// A time-out and a cancel are no such thing.
TEST_F(SerialPortTest, DeviceThatGoesAwayDuringAReadEndsItAtOnce) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  uint8_t buffer[8] = {};
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 1, nullptr), 0);
  EXPECT_FALSE(port.Gone());
  cancel.Request();
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 1, &cancel), -1);
  EXPECT_FALSE(port.Gone());
  cancel.Reset();

  // What the phone sent before the pull is still read first.
  ASSERT_TRUE(pty.Write({0x11, 0x22}));
  std::atomic<long> result{0};
  std::vector<uint8_t> got;
  std::thread reader([&] {
    for (;;) {
      const long r = port.Read(buffer, sizeof buffer, 20000, &cancel);
      if (r <= 0) {
        result = r;
        return;
      }
      got.insert(got.end(), buffer, buffer + r);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto pulled = std::chrono::steady_clock::now();
  pty.CloseMaster();
  reader.join();
  const auto took = std::chrono::steady_clock::now() - pulled;
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x11, 0x22}));
  EXPECT_TRUE(port.Gone());
  EXPECT_LT(took, std::chrono::milliseconds(1000));  // the read's own limit is 20 s

  // The next open starts afresh.
  port.Close();
  PtyPair other;
  std::string error;
  ASSERT_TRUE(port.Open(other.SlavePath(), &error)) << error;
  EXPECT_FALSE(port.Gone());
}

// A pseudo-terminal has no low-latency mode: the open goes on without it.
TEST_F(SerialPortTest, PortWithoutLowLatencyModeOpensAllTheSame) {
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.LowLatency());
  EXPECT_EQ(port.Device(), pty.SlavePath());
  port.Close();
  EXPECT_EQ(port.Device(), "");
}

// A wait moves no byte: it tells whether the port is ready, stayed quiet,
// was cancelled or hung up.
TEST_F(SerialPortTest, WaitUntilTellsHowTheWaitEnded) {
  ASSERT_TRUE(port.Configure(115200, Parity::None));
  EXPECT_EQ(port.WaitUntil(PortReady::Readable, 20, &cancel), PortWait::TimedOut);
  EXPECT_EQ(port.WaitUntil(PortReady::Writable, 5000, &cancel), PortWait::Ready);
  pty.HoldToolOutput(true);
  EXPECT_EQ(port.WaitUntil(PortReady::Writable, 20, &cancel), PortWait::TimedOut);
  pty.HoldToolOutput(false);

  ASSERT_TRUE(pty.Write("x"));
  EXPECT_EQ(port.WaitUntil(PortReady::Readable, 5000, &cancel), PortWait::Ready);
  EXPECT_EQ(port.Available(), 1u);  // still there for the read

  cancel.Request();
  EXPECT_EQ(port.WaitUntil(PortReady::Readable, 5000, &cancel), PortWait::Cancelled);
  cancel.Reset();

  pty.CloseMaster();
  EXPECT_EQ(port.WaitUntil(PortReady::Readable, 5000, nullptr), PortWait::HungUp);
  port.Close();
  EXPECT_EQ(port.WaitUntil(PortReady::Readable, 5000, nullptr), PortWait::Failed);
}

TEST(SerialPortClosed, EveryCallFails) {
  SerialPort port;
  uint8_t buffer[4] = {};
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 10, nullptr), -1);
  EXPECT_EQ(port.Write(buffer, sizeof buffer, 10, nullptr), -1);
  EXPECT_FALSE(port.Configure(115200, Parity::None));
  EXPECT_FALSE(port.SetSpeed(115200));
  EXPECT_EQ(port.Speed(), 0u);
  EXPECT_EQ(port.Available(), 0u);
  EXPECT_FALSE(port.DrainOutput(10, nullptr));
  port.PurgeInput();
  port.PurgeOutput();
  port.Close();
}

}  // namespace
}  // namespace qnv::platform
