// qnvdl-cli --trace against the in-process simulated phone: the trace holds
// every byte the phone's own wire log holds, in order, each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tests/support/text_lines.h"

namespace qnv::cli {
namespace {

// Parses the token as base 16; std::stoul throws on a token with no leading hex digit, and the
// cast keeps only the low byte, so "1FF" gives 0xFF.
uint8_t HexByte(const std::string& token) {
  return static_cast<uint8_t>(std::stoul(token, nullptr, 16));
}

// True only for exactly two hex digits; the cast to unsigned char keeps std::isxdigit defined for
// bytes above 0x7F.
bool IsHexPair(const std::string& token) {
  return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
         std::isxdigit(static_cast<unsigned char>(token[1]));
}

// Bytes of one session split by direction and kept in arrival order, so the phone's log and the
// tool's trace can be compared stream by stream.
struct Streams {
  std::vector<uint8_t> toPhone;
  std::vector<uint8_t> fromPhone;
};

// The phone's log: "SECONDS rx HEX..." came from the tool, "tx" went to it.
Streams PhoneWireLog(const std::string& path) {
  Streams s;
  for (const std::string& line : test::FileLines(path)) {
    std::istringstream fields(line);
    std::string seconds, kind, token;
    fields >> seconds >> kind;
    // Other log lines, including empty ones that leave kind empty, carry no wire bytes and are
    // skipped.
    if (kind != "rx" && kind != "tx") continue;
    // The phone logs "rx" for what it received, which is what the tool sent it.
    std::vector<uint8_t>& out = kind == "rx" ? s.toPhone : s.fromPhone;
    while (fields >> token) out.push_back(HexByte(token));
  }
  return s;
}

// The tool's trace: "SECONDS DEVICE DIR HEX...  [NAME]"; every other line
// must be a comment or a debug line.
Streams ToolTrace(const std::string& path, const std::string& device) {
  Streams s;
  for (const std::string& line : test::FileLines(path)) {
    // rfind with position 0 only matches at the start, so this is a starts-with test for comment
    // lines.
    if (line.rfind("# ", 0) == 0) continue;
    std::istringstream fields(line);
    std::string seconds, where, dir, token;
    fields >> seconds >> where >> dir;
    if (where == "debug") continue;
    // Every byte line must name the simulated port the test opened.
    EXPECT_EQ(where, device) << line;
    EXPECT_TRUE(dir == ">" || dir == "<") << line;
    std::vector<uint8_t>& out = dir == ">" ? s.toPhone : s.fromPhone;
    // Bytes end at the first token opening with '[', so a name with spaces is never read as bytes:
    // "0.1 P < C9  [DOWNLOAD_START echo]" gives only C9.
    while (fields >> token && token[0] != '[') {
      EXPECT_TRUE(IsHexPair(token)) << line;
      out.push_back(HexByte(token));
    }
  }
  return s;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  // The bool adds 0 or 1, so a line holding the text twice still counts once.
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

TEST(CliTrace, HoldsEveryByteOfTheSessionEachWayInOrder) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "qnv_cli_trace";
  // Clears anything left by an earlier run that stopped at an ASSERT before its own cleanup.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "r.rc1").string();
  {
    std::vector<char> bytes(0x8000 * 3);
    // i * 7 wraps modulo 256, so the three 0x8000-byte blocks, 98304 bytes in all, are not filled
    // with one repeated value.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(image, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  const std::string phoneLog = (dir / "phone.log").string();
  const std::string trace = (dir / "trace.txt").string();

  sim::SimOptions options;
  // Matches the image's block size, so the image fills exactly three program blocks.
  options.programBlockSize = 0x8000;
  options.wireLogPath = phoneLog;
  sim::Simulator phone(options);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  const std::string device = phone.PortPath();

  CliProcess cli({"--port", device, "--time-scale", "0.05", "--speed", "921K", "--trace", trace,
                  "start", "download", "rsrc1=" + image, "disconnect"});
  ASSERT_TRUE(cli.Started());
  ASSERT_EQ(cli.Wait(), EXIT_OK) << cli.Log();
  phone.Stop();

  const Streams expected = PhoneWireLog(phoneLog);
  const Streams traced = ToolTrace(trace, device);
  // The image alone is 98304 bytes; the frames around it must push the total past that.
  ASSERT_GT(expected.toPhone.size(), 0x8000u * 3);
  EXPECT_TRUE(traced.toPhone == expected.toPhone)
      << "traced " << traced.toPhone.size() << " bytes to the phone, the phone got "
      << expected.toPhone.size();
  // The phone repeats its boot signal until the tool answers; one that
  // arrives between the port's open and its purge of stale input is dropped
  // unread, which a busy machine makes likely. Every other byte is traced.
  const auto bootSignals = [](const std::vector<uint8_t>& bytes) {
    // Counts the leading 0xA5 bytes; a stream made only of 0xA5 gives its full size.
    return static_cast<size_t>(
        std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xA5; }) -
        bytes.begin());
  };
  const size_t tracedBoot = bootSignals(traced.fromPhone);
  const size_t sentBoot = bootSignals(expected.fromPhone);
  EXPECT_GE(tracedBoot, 1u);
  EXPECT_LE(tracedBoot, sentBoot);
  // Each side's boot run is skipped before comparing. If the phone sent A5 A5 A5 27 and the trace
  // holds A5 A5 27, the counts are 2 and 3 and both remainders are just 27. The four-iterator
  // std::equal also requires equal lengths.
  EXPECT_TRUE(std::equal(
      traced.fromPhone.begin() + static_cast<std::ptrdiff_t>(tracedBoot), traced.fromPhone.end(),
      expected.fromPhone.begin() + static_cast<std::ptrdiff_t>(sentBoot), expected.fromPhone.end()))
      << "traced " << traced.fromPhone.size() << " bytes from the phone, the phone sent "
      << expected.fromPhone.size();

  const std::vector<std::string> lines = test::FileLines(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("# wire trace started ", 0), 0u) << lines[0];
  EXPECT_GT(CountContaining(lines, " < A5  [BOOT_SIGNAL]"), 0u);
  EXPECT_EQ(CountContaining(lines, " > C9  [DOWNLOAD_START]"), 1u);
  EXPECT_EQ(CountContaining(lines, " < C9  [DOWNLOAD_START echo]"), 1u);
  EXPECT_EQ(CountContaining(lines, "  [FC_NandProgram]"), 1u);
  // At least one sector confirmation and one ack for each of the three blocks.
  EXPECT_GE(CountContaining(lines, " < 27  [FP_SectorOK]"), 3u);
  EXPECT_GE(CountContaining(lines, " > 2D  [FP_Ack]"), 3u);
  EXPECT_GT(CountContaining(lines, " debug Updater: "), 0u);
  std::filesystem::remove_all(dir);
}

TEST(CliTrace, AFileThatCannotBeWrittenIsAUsageError) {
  // The trace's folder does not exist, so the file cannot be created, and the run must end with a
  // usage status and a log that names the path.
  CliProcess cli(
      {"--port", "/dev/qnv-no-such-port", "--trace", "/qnv-no-such-folder/trace.txt", "start"},
      {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), EXIT_USAGE);
  EXPECT_NE(cli.Log().find("cannot write the trace /qnv-no-such-folder/trace.txt"),
            std::string::npos)
      << cli.Log();
}

}  // namespace
}  // namespace qnv::cli
