#include "link/serial_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "platform/port_names.h"
#include "tests/support/pty_pair.h"

namespace qnv {
namespace {

using qnv::test::PtyPair;
using Clock = std::chrono::steady_clock;

constexpr BaudCode kUnknownCodes[] = {0x00, 0x89, 0xFF};

enum class Direction { Send, Receive };

const char* Name(Direction d) {
  return d == Direction::Send ? "send" : "receive";
}

ResultCode Move(SerialLink& link, Direction d, std::vector<uint8_t>& bytes, uint8_t t) {
  return d == Direction::Send ? LinkSend(link, bytes.data(), bytes.size(), t)
                              : LinkReceive(link, bytes.data(), bytes.size(), t);
}

uint64_t Calls(const SerialLink& link, Direction d) {
  return d == Direction::Send ? link.calls.writes.load() : link.calls.reads.load();
}

// A link on a fresh pseudo-terminal with a stop request of its own.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.05);
    ASSERT_TRUE(pty.Ok());
    link.portName = pty.SlavePath();
    link.baudCode = BAUD_115200;
  }
  void TearDown() override {
    link.Reset();
    platform::SetTimeScale(1.0);
  }

  void Open(LinkParity parity = LinkParity::None) { ASSERT_EQ(PortOpen(link, parity), RC_OK); }

  // Stuffs the line towards the phone until the next write moves nothing.
  void FillLine() {
    std::vector<uint8_t> block(4096, 0x5A);
    size_t written = 0;
    size_t total = 0;
    do {
      ASSERT_EQ(PortWriteOnce(link, block.data(), block.size(), &written), RC_OK);
      total += written;
    } while (written > 0 && total < (64u << 20));
    ASSERT_EQ(written, 0u);
  }

  PtyPair pty;
  platform::CancelToken cancel;
  SerialLink link{cancel};
};

TEST_F(SerialLinkTest, OpenSetsTheSpeedOfTheCodeIncludingTheUnlistedOne) {
  for (BaudCode code : {BAUD_115200, BAUD_460800, BAUD_921600, BAUD_812000}) {
    for (LinkParity parity : {LinkParity::None, LinkParity::Even}) {
      link.Reset();
      link.portName = pty.SlavePath();
      link.baudCode = code;
      ASSERT_EQ(PortOpen(link, parity), RC_OK) << int(code);
      EXPECT_EQ(link.port.Speed(), BaudCodeToRate(code));
    }
  }
}

TEST_F(SerialLinkTest, UnknownCodeAtOpenGives112AndLeavesThePortFree) {
  for (BaudCode code : kUnknownCodes) {
    link.baudCode = code;
    EXPECT_EQ(PortOpen(link, LinkParity::None), RC_INVALID_VALUE) << int(code);
    EXPECT_FALSE(link.IsOpen());
  }
  link.baudCode = BAUD_115200;
  EXPECT_EQ(PortOpen(link, LinkParity::None), RC_OK);
}

TEST_F(SerialLinkTest, PortInUseGives113WithTheSystemTextOnStandardError) {
  Open();
  SerialLink second(cancel);
  second.portName = pty.SlavePath();
  second.baudCode = BAUD_115200;
  testing::internal::CaptureStderr();
  EXPECT_EQ(PortOpen(second, LinkParity::None), RC_COM_PORT_ERROR);
  // The system's text, then what to do: who holds the port.
  const std::string hint = LastPortOpenHint();
  EXPECT_EQ(hint.find(pty.SlavePath() + " is busy: pid " + std::to_string(getpid())), 0u) << hint;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Device or resource busy\n" + hint + "\n");
  // A poll that fails the same way again repeats only the system's text;
  // the hint stays for the step's log.
  testing::internal::CaptureStderr();
  EXPECT_EQ(PortOpen(second, LinkParity::None), RC_COM_PORT_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Device or resource busy\n");
  EXPECT_EQ(LastPortOpenHint(), hint);

  // Opening the same link twice must not lose the open port.
  testing::internal::CaptureStderr();
  EXPECT_EQ(PortOpen(link, LinkParity::None), RC_COM_PORT_ERROR);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(link.IsOpen());

  PortClose(link);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(PortOpen(second, LinkParity::None), RC_OK);
  EXPECT_EQ(LastPortOpenHint(), "");
}

TEST_F(SerialLinkTest, NamesResolveThroughThePortMap) {
  const platform::PortMap saved = platform::CurrentPortMap();
  platform::SetPortMap({{"COM9", pty.SlavePath()}});
  link.portName = "COM9";
  EXPECT_EQ(PortOpen(link, LinkParity::None), RC_OK);
  link.Reset();

  for (const char* name : {"XYZ", "", "COM0", "/dev/no-such-port"}) {
    link.portName = name;
    link.baudCode = BAUD_115200;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PortOpen(link, LinkParity::None), RC_COM_PORT_ERROR) << name;
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.back(), '\n');
  }
  platform::SetPortMap(saved);
}

// The result and the speed changed from come apart: a refusal never reads
// as a speed code, nor a speed code as a refusal.
TEST_F(SerialLinkTest, SetSpeedGivesItsResultApartFromThePreviousCode) {
  auto expectChange = [](SpeedChange change, ResultCode result, BaudCode previous) {
    EXPECT_EQ(ResultCodeNumber(change.result), ResultCodeNumber(result));
    EXPECT_EQ(int{change.previous}, int{previous});
  };
  Open();
  expectChange(LinkSetSpeed(link, BAUD_921600), RC_OK, BAUD_115200);
  EXPECT_EQ(link.port.Speed(), 921600u);
  expectChange(LinkSetSpeed(link, BAUD_812000), RC_OK, BAUD_921600);
  EXPECT_EQ(link.port.Speed(), 812000u);
  for (BaudCode code : kUnknownCodes) {
    SCOPED_TRACE(int{code});
    expectChange(LinkSetSpeed(link, code), RC_INVALID_VALUE, 0);
    EXPECT_EQ(link.port.Speed(), 812000u);
  }
  expectChange(LinkSetSpeed(link, BAUD_115200), RC_OK, BAUD_812000);
  EXPECT_EQ(link.baudCode, BAUD_115200);  // the next open still uses the link's own code

  link.Reset();
  expectChange(LinkSetSpeed(link, BAUD_460800), RC_COM_PORT_ERROR, 0);
}

// A phone that reads only after the speed change and the close: nothing
// written before them is lost. More than the other side's input buffer
// takes goes out first, so part of it still waits in the kernel's queue
// when the speed changes and when the port closes.
TEST_F(SerialLinkTest, ALateReaderGetsEveryByteWrittenBeforeASpeedChangeOrAClose) {
  Open();
  std::vector<uint8_t> bytes(9000);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  ASSERT_EQ(LinkSend(link, bytes.data(), bytes.size(), 8), RC_OK);
  ASSERT_EQ(LinkSetSpeed(link, BAUD_921600).result, RC_OK);
  const std::vector<uint8_t> frame(16, 0xA7);
  ASSERT_EQ(LinkSend(link, frame.data(), frame.size(), 8), RC_OK);
  PortClose(link);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  const std::vector<uint8_t> received = pty.ReadExactly(bytes.size(), 5000);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST_F(SerialLinkTest, EveryByteValueCrossesBothWays) {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  for (LinkParity parity : {LinkParity::None, LinkParity::Even}) {
    SCOPED_TRACE(static_cast<int>(parity));
    Open(parity);
    ASSERT_EQ(LinkSend(link, bytes.data(), bytes.size(), 8), RC_OK);
    EXPECT_EQ(pty.ReadExactly(bytes.size()), bytes);

    ASSERT_TRUE(pty.Write(bytes));
    std::vector<uint8_t> got(bytes.size());
    ASSERT_EQ(LinkReceive(link, got.data(), got.size(), 8), RC_OK);
    EXPECT_EQ(got, bytes);
    link.Reset();
    link.portName = pty.SlavePath();
    link.baudCode = BAUD_115200;
  }
}

// The idle budget: t x 200 empty calls are forgiven, the next one fails
// (at the real timing, where the budget lasts longer than its floor).
TEST_F(SerialLinkTest, SilenceFailsWith115OnTheCallAfterTheBudget) {
  platform::SetTimeScale(1.0);
  const struct {
    Direction direction;
    uint8_t factor;
    uint64_t calls;
  } cases[] = {
      {Direction::Receive, 0, 1},
      {Direction::Receive, 1, 201},
      {Direction::Send, 0, 1},
      {Direction::Send, 1, 201},
  };
  Open();
  FillLine();  // the phone reads nothing, so sends make no progress
  // Nor does it take the stuffed bytes: none of them is on its way.
  link.inFlightUntilMs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.direction)) + " t=" + std::to_string(c.factor));
    std::vector<uint8_t> bytes(1, 0x11);
    const uint64_t before = Calls(link, c.direction);
    EXPECT_EQ(Move(link, c.direction, bytes, c.factor), RC_NO_RESPONSE);
    EXPECT_EQ(Calls(link, c.direction) - before, c.calls);
  }
}

// A short time scale shortens the idle rounds, not the silence a wait
// gives the other side: the floor, also for a wait that is shorter at the
// real timing (200 rounds of 1 + 2 + 5 ms for t = 1), which a machine
// holding the other side back for seconds would otherwise end early.
TEST_F(SerialLinkTest, ShortTimeScaleStillWaitsOutTheSilenceFloor) {
  Open();
  const struct {
    uint8_t factor;
    double floorMs;
  } cases[] = {{1, IDLE_SILENCE_FLOOR_MS}, {8, IDLE_SILENCE_FLOOR_MS}};
  for (const auto& c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.factor));
    uint8_t byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(LinkReceive(link, &byte, 1, c.factor), RC_NO_RESPONSE);
    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_GE(waited, c.floorMs);
  }
}

// The time scale shortens the idle budget, never the line: bytes just
// written need their time at the line's speed before the phone can answer,
// and no time-out runs out before then.
TEST_F(SerialLinkTest, BytesInFlightDelayTheTimeOut) {
  Open();
  std::vector<uint8_t> bytes(2304, 0x11);  // 200 ms at 115,200 bit/s
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(LinkSend(link, bytes.data(), bytes.size(), 1), RC_OK);
  std::vector<uint8_t> reply(1);
  EXPECT_EQ(LinkReceive(link, reply.data(), reply.size(), 0), RC_NO_RESPONSE);
  const double waited =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 195.0);
}

// A phone that always answers before the budget runs out is waited for,
// however long the whole reply takes: each byte restarts the count.
TEST_F(SerialLinkTest, TricklingPeerNeverTimesOut) {
  Open();
  constexpr uint8_t kFactor = 4;               // 800 empty calls allowed
  constexpr uint64_t kIdleCallsPerByte = 200;  // the peer waits a quarter of that
  constexpr size_t kBytes = 10;                // 2000 empty calls in all

  std::atomic<bool> stop{false};
  std::thread phone([&] {
    for (size_t i = 0; i < kBytes && !stop; ++i) {
      const uint64_t base = link.calls.reads.load();
      while (!stop && link.calls.reads.load() < base + kIdleCallsPerByte) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      pty.Write({static_cast<uint8_t>(i + 1)});
    }
  });
  std::vector<uint8_t> got(kBytes);
  const ResultCode rc = LinkReceive(link, got.data(), got.size(), kFactor);
  stop = true;
  phone.join();

  EXPECT_EQ(rc, RC_OK);
  std::vector<uint8_t> expected(kBytes);
  std::iota(expected.begin(), expected.end(), uint8_t{1});
  EXPECT_EQ(got, expected);
  EXPECT_GT(link.calls.reads.load(), uint64_t{kFactor} * 200 + 1)
      << "the peer never outlasted the budget";
}

// An idle pause watches the port and the stop request: bytes that arrive,
// room that opens, or a cancel while the link pauses end the pause at once.
// The time scale makes the pause 2 s, after a port call that waits 1.2 s for
// its one byte, so "at once" needs no fine timing: a pause that ran out
// could not end the move before both had passed.
TEST_F(SerialLinkTest, AnIdlePauseEndsWhenThePortIsReadyOrTheJobIsCancelled) {
  enum class During { BytesArrive, RoomOpens, Cancel };
  const struct {
    const char* name;
    Direction direction;
    During during;
    ResultCode rc;
  } cases[] = {
      {"bytes arrive", Direction::Receive, During::BytesArrive, RC_OK},
      {"room opens", Direction::Send, During::RoomOpens, RC_OK},
      {"cancel in a receive", Direction::Receive, During::Cancel, RC_COM_PORT_ERROR},
      {"cancel in a send", Direction::Send, During::Cancel, RC_COM_PORT_ERROR},
  };
  constexpr double kScale = 400;
  using Ms = std::chrono::duration<double, std::milli>;
  const Ms pause(IDLE_PAUSE_MS * kScale);
  const Ms callAndPause((1 + PORT_CALL_MARGIN_MS) * kScale + pause.count());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetTimeScale(0.05);
    link.Reset();
    link.portName = pty.SlavePath();
    link.baudCode = BAUD_115200;
    cancel.Reset();
    Open();
    // A held line takes nothing, however long the send waits.
    pty.HoldToolOutput(c.direction == Direction::Send);
    platform::SetTimeScale(kScale);

    std::atomic<bool> stop{false};
    Clock::time_point requested{};
    std::thread phone([&] {
      while (!stop && link.calls.idlePauses.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (stop) return;
      switch (c.during) {
        case During::BytesArrive:
          pty.Write({0x42});
          break;
        case During::RoomOpens:
          pty.HoldToolOutput(false);
          break;
        case During::Cancel:
          requested = Clock::now();
          cancel.Request();
          break;
      }
    });
    const uint64_t callsBefore = Calls(link, c.direction);
    std::vector<uint8_t> bytes(1, 0x11);
    const auto start = Clock::now();
    const ResultCode rc = Move(link, c.direction, bytes, 1);
    const auto end = Clock::now();
    stop = true;
    phone.join();
    pty.HoldToolOutput(false);

    EXPECT_EQ(rc, c.rc);
    EXPECT_LT(end - start, callAndPause) << "the pause ran out";
    EXPECT_EQ(link.calls.idlePauses.load(), 1u);
    if (c.during == During::Cancel) {
      EXPECT_LT(end - requested, pause / 2);
      EXPECT_EQ(link.calls.idleWakes.load(), 0u);
    } else {
      EXPECT_EQ(link.calls.idleWakes.load(), 1u);
      // The call before the pause and the one that took the byte.
      EXPECT_EQ(Calls(link, c.direction) - callsBefore, 2u);
    }
    if (c.during == During::BytesArrive) {
      EXPECT_EQ(bytes[0], 0x42);
    }
  }
}

TEST_F(SerialLinkTest, OneWriteTakesAtMost32768Bytes) {
  platform::SetTimeScale(0.2);  // room for a loaded machine; nothing waits on silence
  Open();
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);

  std::vector<uint8_t> seen;
  std::thread phone([&] { seen = pty.ReadExactly(32768 + data.size(), 20000); });

  size_t written = 0;
  ASSERT_EQ(PortWriteOnce(link, data.data(), 40000, &written), RC_OK);
  EXPECT_EQ(written, 32768u);
  EXPECT_EQ(link.calls.writes.load(), 1u);

  ASSERT_EQ(LinkSend(link, data.data(), data.size(), 8), RC_OK);
  EXPECT_GE(link.calls.writes.load(), 1u + 4u);  // 100,000 bytes need four writes at least
  phone.join();

  ASSERT_EQ(seen.size(), 32768 + data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, seen.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), seen.begin() + 32768));
}

TEST_F(SerialLinkTest, NothingToMoveMakesNoPortCall) {
  for (Direction d : {Direction::Send, Direction::Receive}) {
    std::vector<uint8_t> none;
    EXPECT_EQ(Move(link, d, none, 8), RC_OK) << Name(d);  // even on a closed link
  }
  Open();
  for (Direction d : {Direction::Send, Direction::Receive}) {
    std::vector<uint8_t> none;
    EXPECT_EQ(Move(link, d, none, 8), RC_OK) << Name(d);
  }
  EXPECT_EQ(link.calls.reads.load() + link.calls.writes.load(), 0u);
}

TEST_F(SerialLinkTest, CancelledJobGives113WithoutTouchingThePort) {
  Open();
  cancel.Request();
  for (Direction d : {Direction::Send, Direction::Receive}) {
    std::vector<uint8_t> bytes(4, 0x33);
    EXPECT_EQ(Move(link, d, bytes, 8), RC_COM_PORT_ERROR) << Name(d);
  }
  EXPECT_EQ(link.calls.reads.load() + link.calls.writes.load(), 0u);
}

TEST_F(SerialLinkTest, CancelInterruptsABlockedReceive) {
  Open();
  std::atomic<ResultCode> rc{RC_OK};
  std::thread worker([&] {
    uint8_t byte = 0;
    rc = LinkReceive(link, &byte, 1, 255);  // minutes of patience
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto requested = Clock::now();
  cancel.Request();
  worker.join();
  EXPECT_LT(Clock::now() - requested, std::chrono::milliseconds(200));
  EXPECT_EQ(rc.load(), RC_COM_PORT_ERROR);
}

TEST_F(SerialLinkTest, CableGoneGives113) {
  Open();
  pty.CloseMaster();
  std::vector<uint8_t> bytes(4, 0x44);
  EXPECT_EQ(Move(link, Direction::Receive, bytes, 255), RC_COM_PORT_ERROR);
  EXPECT_EQ(Move(link, Direction::Send, bytes, 255), RC_COM_PORT_ERROR);
}

// The cable is pulled in the middle of a block: the receive ends the moment
// it happens (its time-out would be 8 s at the phone's real timing), and the
// owner hears once which device went away. A time-out says nothing of it.
TEST_F(SerialLinkTest, PulledCableMidTransferFailsAtOnceAndIsToldOnce) {
  platform::SetTimeScale(1.0);
  std::vector<std::string> told;
  link.onPortGone = [&told](const std::string& device) { told.push_back(device); };
  Open();
  uint8_t byte = 0;
  EXPECT_EQ(LinkReceive(link, &byte, 1, 0), RC_NO_RESPONSE);
  EXPECT_FALSE(link.PortGone());

  std::atomic<ResultCode> rc{RC_OK};
  std::thread worker([&] {
    std::vector<uint8_t> block(4096);
    rc = LinkReceive(link, block.data(), block.size(), FRAME_TIMEOUT);
  });
  ASSERT_TRUE(pty.Write(std::vector<uint8_t>(1000, 0x5A)));  // part of the block
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto pulled = Clock::now();
  pty.CloseMaster();
  worker.join();
  EXPECT_LT(Clock::now() - pulled, std::chrono::milliseconds(1000));
  EXPECT_EQ(rc.load(), RC_COM_PORT_ERROR);
  EXPECT_TRUE(link.PortGone());
  EXPECT_EQ(told, std::vector<std::string>{pty.SlavePath()});

  // Later calls fail the same way without telling again.
  std::vector<uint8_t> bytes(4, 0x44);
  EXPECT_EQ(Move(link, Direction::Send, bytes, FRAME_TIMEOUT), RC_COM_PORT_ERROR);
  EXPECT_EQ(told.size(), 1u);

  // The next open of another port may tell again; the owner's hook stays.
  link.Reset();
  ASSERT_TRUE(link.onPortGone);
  PtyPair other;
  link.portName = other.SlavePath();
  link.baudCode = BAUD_115200;
  Open();
  EXPECT_FALSE(link.PortGone());
  other.CloseMaster();
  EXPECT_EQ(Move(link, Direction::Receive, bytes, FRAME_TIMEOUT), RC_COM_PORT_ERROR);
  EXPECT_EQ(told, (std::vector<std::string>{pty.SlavePath(), other.SlavePath()}));
}

// A map entry that names the phone's USB port by its ids opens nothing while
// no such device is there, and says so the way a missing device does.
TEST_F(SerialLinkTest, UsbIdentityWithoutSuchADeviceFailsLikeAMissingPort) {
  const platform::PortMap saved = platform::CurrentPortMap();
  platform::SetPortMap({{"COM5", "usb:dead:beef"}});
  link.portName = "COM5";
  testing::internal::CaptureStderr();
  EXPECT_EQ(PortOpen(link, LinkParity::None), RC_COM_PORT_ERROR);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.substr(0, text.find('\n')), "No such file or directory");
  EXPECT_EQ(LastPortOpenHint().rfind("usb:dead:beef is not there", 0), 0u) << LastPortOpenHint();
  EXPECT_FALSE(link.IsOpen());
  platform::SetPortMap(saved);
}

TEST_F(SerialLinkTest, ClosedLinkFailsItsCallsAndClosesQuietly) {
  uint8_t buffer[4] = {};
  size_t moved = 99;
  EXPECT_EQ(PortReadOnce(link, buffer, sizeof buffer, &moved), RC_COM_PORT_ERROR);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(PortWriteOnce(link, buffer, sizeof buffer, &moved), RC_COM_PORT_ERROR);
  PortClose(link);
  Open();
  PortClose(link);
  PortClose(link);
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkTest, CreateOpensAndReleaseFreesThePort) {
  auto created = LinkCreate(pty.SlavePath(), BAUD_460800, cancel);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->IsOpen());
  EXPECT_EQ(created->cancel, &cancel);
  EXPECT_EQ(created->baudCode, BAUD_460800);
  EXPECT_EQ(created->port.Speed(), 460800u);
  EXPECT_EQ(created->portName, pty.SlavePath());

  testing::internal::CaptureStderr();
  EXPECT_EQ(LinkCreate(pty.SlavePath(), BAUD_115200, cancel), nullptr);  // in use
  EXPECT_EQ(LinkCreate(pty.SlavePath() + "-gone", BAUD_115200, cancel), nullptr);
  testing::internal::GetCapturedStderr();

  LinkRelease(std::move(created));
  LinkRelease(nullptr);
  Open();  // free again
}

}  // namespace
}  // namespace qnv
