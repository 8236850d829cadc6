/*
 * Tests the wire trace, which writes the bytes each SerialPort call moves, and DebugTrace lines,
 * into a text file. FormatWireLines is checked directly: time to six decimals, device or "?", >
 * for bytes to the phone and < from it, and up to 32 hex bytes a line. The first line carries the
 * caller's frame name, or else the byte count when more than one line is needed. The file tests
 * cover a pseudo-terminal port, debug lines, a restart, an unopenable path, a failing sink and six
 * threads tracing at once.
 */
#include "platform/wire_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_trace.h"
#include "platform/serial_port.h"
#include "tests/support/pty_pair.h"
#include "tests/support/text_lines.h"

namespace qnv::platform {
namespace {

// Bytes first, first + 1 and so on, wrapping past 0xFF, so Counting(64, 0xE0) runs E0 to FF and
// then 00 to 1F.
std::vector<uint8_t> Counting(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// Each byte becomes a space and two upper-case hex digits, as the trace writes them after the
// direction sign; pair holds those three characters and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::string out;
  char pair[4];
  for (size_t i = from; i < to; ++i) {
    std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
    out += pair;
  }
  return out;
}

struct FormatCase {
  const char* name;
  double seconds;
  const char* device;
  WireDirection direction;
  std::vector<uint8_t> bytes;
  const char* frameName;
  std::string expected;
};

class WireTraceFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WireTraceFormat, OneLinePerThirtyTwoBytesNameOnTheFirst) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatWireLines(c.seconds, c.device, c.direction, c.bytes.data(), c.bytes.size(),
                            c.frameName),
            c.expected);
}

const std::vector<uint8_t> k33 = Counting(33);
const std::vector<uint8_t> k64 = Counting(64, 0xE0);

// 0.0000015 s shows as 0.000002, an empty device prints as ?, and no bytes give no line even when
// a name is given.
INSTANTIATE_TEST_SUITE_P(
    Lines, WireTraceFormat,
    ::testing::Values(
        FormatCase{"StatusByteWithItsName",
                   12.345678,
                   "/dev/pts/4",
                   WireDirection::FromPhone,
                   {0x27},
                   "FP_SectorOK",
                   "12.345678 /dev/pts/4 < 27  [FP_SectorOK]\n"},
        FormatCase{"BytesWithoutAName",
                   0.0000015,
                   "COM3",
                   WireDirection::ToPhone,
                   {0x00, 0xAB, 0x5a},
                   nullptr,
                   "0.000002 COM3 > 00 AB 5A\n"},
        FormatCase{"AWholeLine", 1, "/dev/ttyUSB0", WireDirection::ToPhone, Counting(32), nullptr,
                   "1.000000 /dev/ttyUSB0 >" + Hex(Counting(32), 0, 32) + "\n"},
        FormatCase{"OneByteOverALine", 2, "/dev/ttyUSB0", WireDirection::ToPhone, k33, nullptr,
                   "2.000000 /dev/ttyUSB0 >" + Hex(k33, 0, 32) + "  [33 bytes]\n" +
                       "2.000000 /dev/ttyUSB0 > 20\n"},
        FormatCase{"TwoLinesWithAName", 3, "/dev/ttyUSB0", WireDirection::FromPhone, k64, "X",
                   "3.000000 /dev/ttyUSB0 <" + Hex(k64, 0, 32) + "  [X]\n" +
                       "3.000000 /dev/ttyUSB0 <" + Hex(k64, 32, 64) + "\n"},
        FormatCase{
            "UnknownDevice", 0, "", WireDirection::ToPhone, {0xC9}, nullptr, "0.000000 ? > C9\n"},
        FormatCase{"NothingMoved", 0, "COM1", WireDirection::ToPhone, {}, "X", ""}),
    [](const ::testing::TestParamInfo<FormatCase>& param) {
      return std::string(param.param.name);
    });

// The text after the time stamp.
std::string Body(const std::string& line) {
  // Everything after the first space, so the time stamp is dropped; on a line with no space, npos
  // + 1 wraps to 0 and the whole line comes back.
  return line.substr(line.find(' ') + 1);
}

class WireTraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test name under gtest's temporary folder, removed first so a leftover from an
    // earlier run is not appended to.
    path_ = (std::filesystem::path(::testing::TempDir()) /
             (std::string("qnv_wire_trace_") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    // Stopping the trace and clearing the namer here keeps a failed test from leaving the global
    // trace state on for the next one.
    StopWireTrace();
    SetWireFrameNamer(nullptr);
    std::filesystem::remove(path_);
  }
  void Start() {
    std::string error;
    ASSERT_TRUE(StartWireTrace(path_, &error)) << error;
  }
  std::string path_;
};

// Names a lone byte asked for alone, and nothing else.
const char* LoneByteNamer(WireDirection, const uint8_t*, size_t count, size_t requested) {
  // count is the number of bytes moved and requested what the call asked for, so a one-byte read
  // that asked for more stays unnamed.
  return count == 1 && requested == 1 ? "lone" : nullptr;
}

TEST_F(WireTraceFile, APortPutsTheBytesItMovedEachWay) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  SerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(pty.SlavePath(), &error)) << error;
  SetWireFrameNamer(&LoneByteNamer);
  Start();

  const uint8_t out[] = {0xC9};
  ASSERT_EQ(port.Write(out, 1, 1000, nullptr), 1);
  // Reading each write back at the other end before the next write keeps the writes apart, so each
  // makes its own trace lines.
  ASSERT_EQ(pty.ReadExactly(1).size(), 1u);
  const std::vector<uint8_t> block = Counting(40, 0x10);
  ASSERT_EQ(port.Write(block.data(), block.size(), 1000, nullptr), 40);
  ASSERT_EQ(pty.ReadExactly(40).size(), 40u);
  ASSERT_TRUE(pty.Write({0xA5, 0x26}));
  uint8_t in[8] = {};
  long got = 0;
  // The two bytes may come in one read or two, each read traced on its own line, which the
  // expected lines below allow for.
  while (got < 2) {
    const long r = port.Read(in + got, sizeof in - static_cast<size_t>(got), 1000, nullptr);
    ASSERT_GT(r, 0);
    got += r;
  }
  // Nothing moved, nothing traced.
  EXPECT_EQ(port.Read(in, 1, 10, nullptr), 0);
  // The trace ends: the port goes on, untraced.
  StopWireTrace();
  ASSERT_EQ(port.Write(out, 1, 1000, nullptr), 1);

  const std::vector<std::string> lines = test::FileLines(path_);
  // The header plus at least four traced lines: C9, two lines for the 40-byte block, and one or
  // two for the read.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("# wire trace started \\d{4}-\\d\\d-\\d\\d "
                                                    "\\d\\d:\\d\\d:\\d\\d UTC, process \\d+; .*")))
      << lines[0];
  const std::string device = pty.SlavePath();
  std::vector<std::string> bodies;
  // Each line after the header starts with seconds and six decimals; Body strips that part so the
  // rest can be compared exactly.
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex("\\d+\\.\\d{6} .*"))) << lines[i];
    bodies.push_back(Body(lines[i]));
  }
  // The 40-byte write splits 32 + 8, and the first line carries [40 bytes] because the namer gave
  // it no name.
  std::vector<std::string> expected = {device + " > C9  [lone]",
                                       device + " >" + Hex(block, 0, 32) + "  [40 bytes]",
                                       device + " >" + Hex(block, 32, 40)};
  // One read or two, as the bytes arrived; a read that asked for more is not named.
  if (bodies.size() == 4) {
    expected.push_back(device + " < A5 26");
  } else {
    expected.push_back(device + " < A5");
    expected.push_back(device + " < 26");
  }
  EXPECT_EQ(bodies, expected);
}

TEST_F(WireTraceFile, DebugLinesGoInMarkedWhetherOrNotTheyAreShown) {
  Start();
  ASSERT_FALSE(DebugTraceEnabled());
  DebugTrace("Updater: Entering TOOL_DownloadImage");
  DebugTrace("Updater: two\nlines\n");
  StopWireTrace();
  DebugTrace("Updater: after the end");

  const std::vector<std::string> lines = test::FileLines(path_);
  // Header plus two debug lines: the line after StopWireTrace is not written, and a message's
  // inner newline becomes a space while the trailing one is dropped.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Body(lines[1]), "debug Updater: Entering TOOL_DownloadImage");
  EXPECT_EQ(Body(lines[2]), "debug Updater: two lines");
}

TEST_F(WireTraceFile, ASecondStartAppendsToTheFile) {
  Start();
  const uint8_t byte = 0x2D;
  TraceWire("COM1", WireDirection::ToPhone, &byte, 1, 1);
  // Starting again while tracing adds a second header to the same file rather than truncating it.
  Start();
  TraceWire("COM1", WireDirection::FromPhone, &byte, 1, 1);
  StopWireTrace();

  const std::vector<std::string> lines = test::FileLines(path_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("# wire trace started", 0), 0u);
  EXPECT_EQ(Body(lines[1]), "COM1 > 2D");
  EXPECT_EQ(lines[2].rfind("# wire trace started", 0), 0u);
  EXPECT_EQ(Body(lines[3]), "COM1 < 2D");
}

TEST_F(WireTraceFile, AFileThatCannotBeOpenedIsReported) {
  std::string error;
  EXPECT_FALSE(StartWireTrace("/qnv-no-such-folder/trace.txt", &error));
  EXPECT_EQ(error, "/qnv-no-such-folder/trace.txt: No such file or directory");
  EXPECT_FALSE(WireTraceOn());
}

// A trace whose file fails (a full disk, a reader gone) ends at once, its
// owner told one time; the ports' calls then pay no more for it.
TEST_F(WireTraceFile, AFailedWriteEndsTheTraceOnce) {
  int told = 0;
  std::string reason;
  auto sink = std::make_unique<OutputSink>([&](const std::string&, const std::string& why) {
    ++told;
    reason = why;
  });
  std::string error;
  // Writes to /dev/full fail with ENOSPC, so the trace's first write to the file fails.
  ASSERT_EQ(sink->Open("/dev/full", OutputMode::Append, &error), OutputOpenResult::Opened) << error;
  StartWireTrace(std::move(sink));
  // The trace is already off straight after the start, before any byte is traced.
  EXPECT_FALSE(WireTraceOn());
  const uint8_t byte = 0x2D;
  TraceWire("COM1", WireDirection::ToPhone, &byte, 1, 1);
  TraceWireNote("after the loss");
  // The TraceWire and TraceWireNote calls after the loss bring no second report.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(reason, "No space left on device");
}

// Several ports at once: every line is whole, and each device's lines give
// back exactly the bytes its thread traced, in order.
TEST_F(WireTraceFile, ThreadsTracingAtOnceGiveWholeLines) {
  Start();
  constexpr int kThreads = 6;
  constexpr int kCalls = 300;
  std::map<std::string, std::vector<uint8_t>> sent;
  // Every device's entry is made before the threads start, so the map's shape is not changed while
  // they run and each thread touches only its own vector.
  for (int t = 0; t < kThreads; ++t) sent["/dev/t" + std::to_string(t)];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &sent] {
      const std::string device = "/dev/t" + std::to_string(t);
      std::vector<uint8_t>& mine = sent.at(device);
      for (int call = 0; call < kCalls; ++call) {
        const std::vector<uint8_t> bytes =
            Counting(static_cast<size_t>(1 + (call * 37 + t) % 90), static_cast<uint8_t>(call + t));
        TraceWire(device, WireDirection::ToPhone, bytes.data(), bytes.size(), bytes.size());
        mine.insert(mine.end(), bytes.begin(), bytes.end());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  StopWireTrace();

  // A whole line is a time, a device, > and 1 to 32 hex bytes, with an optional byte count; a line
  // broken by another thread's text would not match.
  const std::regex whole(
      R"((\d+\.\d{6}) (/dev/t\d) >((?: [0-9A-F]{2}){1,32})(?:  \[\d+ bytes\])?)");
  std::map<std::string, std::vector<uint8_t>> traced;
  double last = 0;
  const std::vector<std::string> lines = test::FileLines(path_);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, whole)) << lines[i];
    const double seconds = std::stod(m[1]);
    EXPECT_GE(seconds, last) << lines[i];
    last = seconds;
    const std::string hex = m[3];
    // Each hex byte is written as " XY", so its digits start at offsets 1, 4, 7 and so on.
    for (size_t k = 1; k < hex.size(); k += 3)
      traced[m[2]].push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
  }
  // Each device's lines, joined, must give back exactly its thread's bytes in order: none lost,
  // doubled or mixed in from another device.
  EXPECT_EQ(traced, sent);
}

}  // namespace
}  // namespace qnv::platform
