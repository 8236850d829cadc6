/*
 * Tests SerialPort on Windows. Without hardware it checks that opening a missing COM port or an
 * ordinary file fails with readable text, and that a closed port refuses every call. With
 * QNV_TEST_COM_PORT naming an echoing port, the fixture opens it at 921600 baud with even parity
 * and empties its input. The tests then check an echoed round trip and that a CancelToken ends
 * blocked calls quickly without losing the port. When QNV_TEST_COM_HANG_UP is also set, they check
 * that a peer hang-up makes reads fail.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_names.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(SerialPortWin32, MissingPortFailsWithTheSystemsText) {
  SerialPort port;
  std::string error;
  // ResolvePortName turns COM231 into its device path, yet the error text still names COM231.
  EXPECT_FALSE(port.Open(ResolvePortName("COM231", {}), &error));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(error.substr(0, error.find('\n')), WindowsErrorText(ERROR_FILE_NOT_FOUND)) << error;
  EXPECT_NE(error.find("COM231 does not exist"), std::string::npos) << error;
}

TEST(SerialPortWin32, AFileIsNoSerialDevice) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "qnv-not-a-port.bin";
  std::ofstream(path) << "x";
  SerialPort port;
  std::string error;
  EXPECT_FALSE(port.Open(path.string(), &error));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(error.find("is not a serial device"), std::string::npos) << error;
  std::filesystem::remove(path);
}

TEST(SerialPortWin32, ClosedPortRefusesEverything) {
  SerialPort port;
  uint8_t byte = 0;
  // -1 from Read and Write means failure, apart from the 0 that Read returns when its time limit
  // passes with nothing.
  EXPECT_EQ(port.Read(&byte, 1, 10, nullptr), -1);
  EXPECT_EQ(port.Write(&byte, 1, 10, nullptr), -1);
  EXPECT_EQ(port.WaitUntil(PortReady::Readable, 10, nullptr), PortWait::Failed);
  EXPECT_FALSE(port.Configure(115200, Parity::None));
  EXPECT_EQ(port.Speed(), 0u);
  EXPECT_EQ(port.Available(), 0u);
}

// A COM port whose other end echoes what it gets: QNV_TEST_COM_PORT names
// it (run_serial_tests.sh links one to a pseudo-terminal under Wine).
// The echoing end hangs up when it receives kHangUp.
constexpr char kHangUp[] = "<hang-up>";

class SerialPortOnComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("QNV_TEST_COM_PORT");
    // GTEST_SKIP in SetUp skips the test body too, so without an echoing port these tests report
    // as skipped.
    if (!name || !*name) GTEST_SKIP() << "QNV_TEST_COM_PORT names no echoing COM port";
    std::string error;
    ASSERT_TRUE(port_.Open(ResolvePortName(name, {}), &error)) << name << ": " << error;
    ASSERT_TRUE(port_.Configure(921600, Parity::Even)) << WindowsErrorText(::GetLastError());
    // Drops bytes left from an earlier test so each test reads only its own echo.
    port_.PurgeInput();
  }

  // Reads until `count` bytes came or the time is up.
  std::vector<uint8_t> ReadAtLeast(size_t count, double seconds) {
    std::vector<uint8_t> got;
    const auto start = Clock::now();
    // Each Read waits at most 200 ms, so the overall limit is checked at least that often; a
    // negative result ends the loop with whatever arrived.
    while (got.size() < count && SecondsSince(start) < seconds) {
      uint8_t buffer[256];
      const long n = port_.Read(buffer, sizeof buffer, 200, nullptr);
      if (n < 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  SerialPort port_;
};

TEST_F(SerialPortOnComPort, EchoesWhatIsWrittenAtTheConfiguredSpeed) {
  EXPECT_EQ(port_.Speed(), 921600u);
  EXPECT_FALSE(port_.LowLatency());
  std::vector<uint8_t> sent(3000);
  // i * 7 wraps modulo 256 and, since 7 is odd, every 256 bytes run through all byte values, so a
  // lost or reordered byte changes the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(port_.Write(sent.data(), sent.size(), 10000, nullptr), static_cast<long>(sent.size()));
  EXPECT_TRUE(port_.DrainOutput(10000, nullptr));
  EXPECT_EQ(port_.WaitUntil(PortReady::Readable, 10000, nullptr), PortWait::Ready);
  EXPECT_GT(port_.Available(), 0u);
  EXPECT_EQ(ReadAtLeast(sent.size(), 10), sent);

  // Nothing more comes: a read ends at its time limit with nothing.
  uint8_t byte = 0;
  EXPECT_EQ(port_.Read(&byte, 1, 100, nullptr), 0);
  // Readable times out with nothing pending, while Writable is ready at once on an idle port.
  EXPECT_EQ(port_.WaitUntil(PortReady::Readable, 100, nullptr), PortWait::TimedOut);
  EXPECT_EQ(port_.WaitUntil(PortReady::Writable, 100, nullptr), PortWait::Ready);
  EXPECT_TRUE(port_.SetSpeed(115200));
  EXPECT_EQ(port_.Speed(), 115200u);
}

TEST_F(SerialPortOnComPort, BlockedCallsEndSoonAfterACancel) {
  CancelToken cancel;
  // Round 0 cancels a Read and round 1 a WaitUntil; each must end within 2 s despite its 60 s
  // limit.
  for (int round = 0; round < 2; ++round) {
    std::thread requester([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel.Request();
    });
    const auto start = Clock::now();
    if (round == 0) {
      uint8_t byte = 0;
      EXPECT_EQ(port_.Read(&byte, 1, 60000, &cancel), -1);
    } else {
      EXPECT_EQ(port_.WaitUntil(PortReady::Readable, 60000, &cancel), PortWait::Cancelled);
    }
    EXPECT_LT(SecondsSince(start), 2.0) << "round " << round;
    requester.join();
    EXPECT_FALSE(port_.Gone());
    // Reset clears the request so the next round's call is not ended before its own cancel comes.
    cancel.Reset();
  }
  // The port still works after the cancelled calls.
  const uint8_t ping[] = {0x55, 0xAA};
  EXPECT_EQ(port_.Write(ping, sizeof ping, 5000, nullptr), 2);
  EXPECT_EQ(ReadAtLeast(2, 10), std::vector<uint8_t>(ping, ping + 2));
}

// Last: the echoing end is gone afterwards. The script runs it on its own.
TEST_F(SerialPortOnComPort, PeerHangUpMakesReadFailAsGone) {
  if (!std::getenv("QNV_TEST_COM_HANG_UP")) GTEST_SKIP() << "QNV_TEST_COM_HANG_UP not set";
  const std::string text = kHangUp;
  ASSERT_EQ(port_.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 5000, nullptr),
            static_cast<long>(text.size()));
  // A part of the signal may come back before the other end sees all of it.
  const auto start = Clock::now();
  long n = 0;
  // Reads go on until one fails: echoed parts of the signal make earlier reads return bytes, and
  // the 20-second loop bounds the whole wait.
  while (SecondsSince(start) < 20) {
    uint8_t buffer[64];
    n = port_.Read(buffer, sizeof buffer, 20000, nullptr);
    if (n < 0) break;
  }
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(port_.Gone());
}

}  // namespace
}  // namespace qnv::platform
