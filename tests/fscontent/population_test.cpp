// The population against a scripted phone: the conversation byte for byte,
// the chunking of files, every failure row, and the failures that must come
// at once.
#include "fscontent/population.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fscontent/content_list.h"
#include "link/command_frame.h"
#include "link/flash_commands.h"
#include "platform/clock.h"
#include "platform/shared_read_file.h"
#include "tests/fscontent/recording_report.h"
#include "tests/fscontent/temp_folder.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scripted_phone.h"

namespace qnv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::RecordingReport;

// Returned by setup_.localTime, so the time frame's bytes are fixed. Conversation sends these
// fields in reverse order, seconds first, as little-endian words.
const platform::LocalDateTime kNow{2026, 12, 15, 11, 40, 5};

// The first progress position is always 7, which the byte-exact test expects.
class FakeProgress : public PopulationProgress {
 public:
  int CurrentPercent() override { return 7; }
  // Counts the calls: the first returns 10, the second 20. units is what the chunk tests compare.
  int UnitDone() override { return 10 * ++units; }
  void AllFilesDone() override { allDone = true; }
  int units = 0;
  bool allDone = false;
};

// A report that can act on one log text, as an operator or another program
// could act while the population runs.
class HookedReport : public RecordingReport {
 public:
  // Records the text first and then runs the hook, so a hook's action comes after the text is
  // logged. It fires on every text that contains hookText.
  void AppendLog(std::string_view text) override {
    RecordingReport::AppendLog(text);
    if (hook && text.find(hookText) != std::string_view::npos) hook();
  }
  std::string hookText;
  std::function<void()> hook;
};

// ---- The expected conversation, built from the protocol's own rules ----

Bytes Frame(uint32_t code, uint32_t p1 = 0, uint32_t p2 = 0) {
  // Builds a frame with the protocol's trailer. The encoded array is copied into a vector so
  // frames can be joined with payloads by operator+.
  const auto a = CommandFrame{code, p1, p2, FRAME_TRAILER}.Encode();
  return {a.begin(), a.end()};
}
// Most significant byte first: 0x352441C2 becomes 35 24 41 C2, as in the byte-exact test.
Bytes Be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
// Least significant byte first: Le32(2026) gives EA 07 00 00, the year's bytes in the byte-exact
// test.
Bytes Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// The byte sum modulo 256, which the phone echoes for a record. For {00 02 'd' 00} that is 2 + 100
// = 0x66, the first byte of the directory reply.
uint8_t Sum(const Bytes& b) {
  unsigned s = 0;
  for (uint8_t x : b) s += x;
  return uint8_t(s);
}
// Takes a by value and appends b, so chains such as Frame(...) + payload build a new vector.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
// A two-byte big-endian length that counts the terminating zero, then the name and the zero. "d"
// gives 00 02 'd' 00.
Bytes NameRecord(const std::string& name) {
  const size_t length = name.size() + 1;
  return Bytes{uint8_t(length >> 8), uint8_t(length)} + Text(name) + Bytes{0};
}

struct FsFile {
  std::string name;
  Bytes data;
  std::vector<size_t> chunks;  // lengths of the FC_HvzFileData chunks, in order
};

// Image joins the files' data in file order. List writes the CR LF lines in the order that the
// packer writes them.
struct FsTree {
  std::vector<std::string> directories;
  std::vector<FsFile> files;
  std::string version = "0123456789ABCDEF";
  std::optional<std::string> release = "R-2026-12-01";

  Bytes Image() const {
    Bytes image;
    for (const auto& f : files) image = image + f.data;
    return image;
  }
  std::string List() const {
    std::string text = "HVZVERSION : " + version + "\r\n";
    if (release) text += "HVZRELEASEVERSION : " + *release + "\r\n";
    for (const auto& d : directories) text += "DIR_NAME : " + d + "\r\n";
    for (const auto& f : files) {
      text += "FILE_NAME : " + f.name + "\r\nFILE_SIZE : " + std::to_string(f.data.size()) + "\r\n";
    }
    return text;
  }
};

// One host send and the phone's answer, named by its stage.
struct Exchange {
  std::string stage;
  Bytes host;
  Bytes reply;
};

Bytes StatusReport() {
  Bytes report(FS_STATUS_REPORT_SIZE);
  for (size_t i = 0; i < report.size(); ++i) report[i] = uint8_t(0xA0 + i);
  return report;
}

// Builds every exchange of a successful run in protocol order. Each record frame is echoed by its
// byte sum. A directory adds a second byte, and the last chunk of each file gets a fixed byte
// instead of its sum.
std::vector<Exchange> Conversation(const FsTree& tree) {
  std::vector<Exchange> c;
  c.push_back({"setup", Frame(FC_HvzFormatSetting, 0x00E00000, 0x00020000), {0x00}});
  c.push_back({"format", Frame(FC_HvzFormat), {0xE1}});
  c.push_back({"mount", Frame(FC_HvzMount), {0xDA}});
  const Bytes image = tree.Image();
  // zlib's CRC-32 of the whole image, sent big-endian. The phone answers with the sum of those
  // four bytes.
  const Bytes checksum = Be32(uint32_t(crc32(0, image.data(), uInt(image.size()))));
  c.push_back({"checksum", Frame(FC_HvzImageChecksum) + checksum, {Sum(checksum)}});
  // Three zero bytes and six 4-byte words make 27 bytes. That is why the byte-exact test expects
  // 16 + 27 bytes for this frame.
  const Bytes time =
      Bytes{0, 0, 0} + Le32(5) + Le32(40) + Le32(11) + Le32(15) + Le32(12) + Le32(2026);
  c.push_back({"time", Frame(FC_HvzSetTime) + time, {Sum(time)}});
  for (const auto& d : tree.directories) {
    const Bytes record = NameRecord(d);
    c.push_back({"directory", Frame(FC_HvzCreateDir) + record, {Sum(record), 0xDC}});
  }
  c.push_back({"version", Frame(FC_HvzVersion) + Text(tree.version), {0xE3}});
  if (tree.release) {
    c.push_back({"release", Frame(FC_HvzReleaseVersion) + Text(*tree.release), {0xE3}});
  } else {
    c.push_back({"release", Frame(FC_HvzNoReleaseVersion), {0xE3}});
  }
  for (const auto& f : tree.files) {
    // The name record followed by the size in big-endian. "d\\f" gives 6 + 4 = 10 bytes, the 16 +
    // 10 of the byte-exact test.
    const Bytes record = NameRecord(f.name) + Be32(uint32_t(f.data.size()));
    c.push_back({"file", Frame(FC_HvzCreateFile) + record, {Sum(record)}});
    size_t offset = 0;
    for (size_t i = 0; i < f.chunks.size(); ++i) {
      const Bytes chunk(f.data.begin() + long(offset), f.data.begin() + long(offset + f.chunks[i]));
      offset += f.chunks[i];
      const bool last = i + 1 == f.chunks.size();
      c.push_back({last ? "last chunk" : "chunk",
                   Frame(FC_HvzFileData) + chunk,
                   {last ? uint8_t(0xDF) : Sum(chunk)}});
    }
    // Guards the case tables: the planned chunk lengths must add up to the file's size.
    EXPECT_EQ(offset, f.data.size()) << "the chunk plan of " << f.name;
  }
  c.push_back({"complete", Frame(FC_HvzComplete), Bytes{0xED} + StatusReport()});
  c.push_back({"status", Frame(FC_HvzStatusCheck), {0xC5}});
  c.push_back({"unmount", Frame(FC_HvzUnmount), {0xE4}});
  return c;
}

// Bytes that depend on position. The i >> 9 term shifts the 256-byte cycle of i * 13 every 512
// bytes, so a chunk sent from the wrong offset shows up as different bytes.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed + (i >> 9));
  return b;
}

// One directory, one file of 8197 bytes (a full chunk and one byte).
FsTree SmallTree() {
  FsTree tree;
  tree.directories = {"d"};
  // 8197 bytes give one full chunk of 8196 and a last chunk of 1 byte.
  tree.files = {{"d\\f", Pattern(8197, 3), {8196, 1}}};
  return tree;
}

class PopulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Platform time is scaled for the test and set back to 1.0 in TearDown, so later tests run at
    // normal speed.
    platform::SetTimeScale(0.05);
    ASSERT_TRUE(pty_.Ok());
    // The host talks through the slave side of the pty, and phone_ plays its script on the master
    // side.
    link_.portName = pty_.SlavePath();
    link_.baudCode = BAUD_115200;
    ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  }
  void TearDown() override {
    // The phone is stopped before the link is reset, and the time scale is restored last.
    phone_.Stop(0);
    link_.Reset();
    platform::SetTimeScale(1.0);
  }

  // Writes the image and list of the tree into the temp folder and fixes the clock at kNow.
  void WriteTree(const FsTree& tree) {
    setup_.imagePath = dir_.Write("fs.hvz", tree.Image());
    setup_.contentListPath = dir_.Write("fs.cfg", tree.List());
    setup_.localTime = [] { return kNow; };
  }

  // Plays the conversation up to and including `upTo` exchanges; the last
  // one's reply may be replaced. Gives the bytes the host must have sent.
  Bytes Script(const std::vector<Exchange>& c, size_t upTo, std::optional<Bytes> lastReply = {}) {
    Bytes host;
    for (size_t i = 0; i < upTo && i < c.size(); ++i) {
      const bool last = i + 1 == upTo;
      // Only exchange upTo - 1 gets the replaced reply. The returned bytes hold nothing the host
      // should send after it.
      phone_.Expect(c[i].host).Reply(last && lastReply ? *lastReply : c[i].reply);
      host = host + c[i].host;
    }
    phone_.Start();
    return host;
  }

  // Times the run, so failure tests can require that it ends within a second instead of waiting
  // out a timeout.
  bool Run(RecordingReport& report) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = PopulateFileSystem(link_, report, progress_, setup_);
    elapsedMs_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
  }

  // What the host sent, once it has been quiet for a moment.
  Bytes Sent() {
    // Stops the phone first, so what it received is final. An empty Error() means the phone saw
    // only the bytes it expected.
    phone_.Stop();
    EXPECT_EQ(phone_.Error(), "");
    return phone_.Received();
  }

  test::PtyPair pty_;
  // Declared after pty_ because it reads pty_'s master descriptor, and members are built in
  // declaration order. The same holds for link_, which takes cancel_.
  test::ScriptedPhone phone_{pty_.MasterFd()};
  platform::CancelToken cancel_;
  SerialLink link_{cancel_};
  test::TempFolder dir_;
  PopulationSetup setup_;
  FakeProgress progress_;
  double elapsedMs_ = 0;
};

TEST_F(PopulationTest, WholeConversationOfASmallTreeIsByteExact) {
  FsTree tree;
  tree.directories = {"d"};
  tree.files = {{"d\\f", Text("abc"), {3}}};
  tree.release.reset();
  WriteTree(tree);

  // Written out by hand: CRC-32("abc") = 0x352441C2; 2026-12-15 11:40:05.
  const Bytes expected = Frame(0xFFFF0008, 0x00E00000, 0x00020000) + Frame(0xFFFF0028) +
                         Frame(0xFFFF0020) + Frame(0xFFFF0031) + Bytes{0x35, 0x24, 0x41, 0xC2} +
                         Frame(0xFFFF0021) + Bytes{0, 0,  0, 5, 0, 0,  0, 40, 0, 0,    0, 11, 0, 0,
                                                   0, 15, 0, 0, 0, 12, 0, 0,  0, 0xEA, 7, 0,  0} +
                         Frame(0xFFFF0022) + Bytes{0x00, 0x02, 'd', 0x00} + Frame(0xFFFF0023) +
                         Text("0123456789ABCDEF") + Frame(0xFFFF0025) + Frame(0xFFFF0026) +
                         Bytes{0x00, 0x04, 'd', '\\', 'f', 0x00, 0x00, 0x00, 0x00, 0x03} +
                         Frame(0xFFFF0027) + Text("abc") + Frame(0xFFFF0029) + Frame(0xFFFF0030) +
                         Frame(0xFFFF002A);
  // The setup reply is 0x77 and not the 0x00 that Conversation uses, yet the run succeeds, so this
  // reply's value is not checked.
  phone_.Expect(Frame(0xFFFF0008, 0x00E00000, 0x00020000)).Reply({0x77});
  phone_.Expect(Frame(0xFFFF0028)).Reply({0xE1});
  phone_.Expect(Frame(0xFFFF0020)).Reply({0xDA});
  // 0x35 + 0x24 + 0x41 + 0xC2 = 0x15C, and its low byte is 0x5C.
  phone_.Expect(Frame(0xFFFF0031) + Bytes{0x35, 0x24, 0x41, 0xC2}).Reply({0x5C});
  // The following exchanges are matched by length only, because their bytes are compared with
  // expected afterwards. The time sum is 5 + 40 + 11 + 15 + 12 + 0xEA + 7 = 0x144, so the reply is
  // 0x44.
  phone_.ExpectAny(16 + 27).Reply({0x44});
  phone_.ExpectAny(16 + 4).Reply({0x66, 0xDC});
  phone_.ExpectAny(16 + 16).Reply({0xE3});
  phone_.ExpectAny(16).Reply({0xE3});
  // The file record's sum is 4 + 'd' + '\\' + 'f' + 3 = 301 = 0x12D, so the reply is 0x2D.
  phone_.ExpectAny(16 + 10).Reply({0x2D});
  phone_.ExpectAny(16 + 3).Reply({0xDF});
  phone_.ExpectAny(16).Reply(Bytes{0xED} + StatusReport());
  phone_.ExpectAny(16).Reply({0xC5});
  phone_.ExpectAny(16).Reply({0xE4});
  phone_.Start();

  RecordingReport report;
  EXPECT_TRUE(Run(report));
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(report.LogText(),
            "     HVZ Format...\n"
            "     HVZ Format...OK\n"
            "     ** Mounting HVZ system... \n"
            "     ** Start Downloading HVZ file **\n"
            "     Sending NAND CheckSum:352441c2\n "
            "     HVZ time set OK!\r\n"
            "     Cr.dir \"d\"... \n"
            "     Writing a HVZ Version...\n "
            "     Wrt.file \"d\\f\" (3 bytes)... OK!\n"
            "     Complete nand!\r\n"
            "     Unmounting HVZ!");
  EXPECT_TRUE(report.Boxes().empty());
  // 7 is FakeProgress's starting percent, and 100 is set when every file is done.
  EXPECT_EQ(report.ProgressPositions(), (std::vector<int>{7, 100}));
  EXPECT_TRUE(progress_.allDone);
}

// ---- Files of every length around the chunk size ----

struct ChunkCase {
  const char* name;
  size_t size;
  std::vector<size_t> chunks;
  int units;  // one per 65,536 bytes of a run, the excess not carried over
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

class PopulationChunkTest : public PopulationTest,
                            public ::testing::WithParamInterface<ChunkCase> {};

// A nested folder and a second one-byte file at the root, so the run must go on after the large
// file. One "OK!" is logged per file.
TEST_P(PopulationChunkTest, FileGoesOutInChunksOf8196Bytes) {
  const ChunkCase& c = GetParam();
  FsTree tree;
  tree.directories = {"d", "d\\e"};
  tree.files = {{"d\\e\\data.bin", Pattern(c.size, 9), c.chunks}, {"tail", Text("z"), {1}}};
  WriteTree(tree);
  const auto conversation = Conversation(tree);
  // The phone plays every exchange, and expected holds all the bytes the host must send.
  const Bytes expected = Script(conversation, conversation.size());

  RecordingReport report;
  EXPECT_TRUE(Run(report)) << report.LogText();
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(progress_.units, c.units);
  EXPECT_EQ(report.ProgressPositions().back(), 100);
  EXPECT_EQ(report.CountLog("OK!\n"), 2u);
}

constexpr size_t kChunk = 8196;
// An empty file still sends one empty chunk. A file whose length is a whole multiple of 8196 ends
// with an extra empty chunk. Sixteen chunks are 131,136 bytes, which gives two whole units of
// 65,536.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PopulationChunkTest,
    ::testing::Values(ChunkCase{"Empty", 0, {0}, 0},
                      ChunkCase{"OneByteShortOfAChunk", kChunk - 1, {kChunk - 1}, 0},
                      ChunkCase{"ExactlyOneChunk", kChunk, {kChunk, 0}, 0},
                      ChunkCase{"OneChunkAndOneByte", kChunk + 1, {kChunk, 1}, 0},
                      ChunkCase{"ThreeChunks", 3 * kChunk, {kChunk, kChunk, kChunk, 0}, 0},
                      // 8 x 8196 = 65,568 bytes: the unit comes with the eighth chunk.
                      ChunkCase{"SixteenChunks",
                                16 * kChunk,
                                {kChunk, kChunk, kChunk, kChunk, kChunk, kChunk, kChunk, kChunk,
                                 kChunk, kChunk, kChunk, kChunk, kChunk, kChunk, kChunk, kChunk, 0},
                                2}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Every failure row: the log text or box, nothing sent after it ----

struct FailureCase {
  const char* name;
  const char* stage;  // the exchange whose reply goes wrong (its first one)
  // The wrong reply, given the right one.
  std::function<Bytes(const Bytes& right)> reply;
  // The last log text, given the right reply.
  std::function<std::string(const Bytes& right)> log;
  std::string box;  // the application's box, "" for none
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The right first byte plus one, wrapping modulo 256. The wrong echo is then never equal to the
// right one.
Bytes Off(const Bytes& right) {
  return {uint8_t(right[0] + 1)};
}

std::function<std::string(const Bytes&)> Fixed(std::string text) {
  return [text](const Bytes&) { return text; };
}

// A log text with the wrong byte (the right one + 1) and then the right one.
std::function<std::string(const Bytes&)> WithBytes(const char* format) {
  // The format gets the wrong byte first and then the right one. The uint8_t cast keeps the
  // wrapped value, so 0xFF + 1 prints as 0.
  return [format](const Bytes& right) {
    char text[128];
    std::snprintf(text, sizeof text, format, unsigned(uint8_t(right[0] + 1)), unsigned(right[0]));
    return std::string(text);
  };
}

class PopulationFailureTest : public PopulationTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// The phone gets a wrong reply at the first exchange of the named stage. Sent() must then equal
// the script up to that exchange, so nothing follows the bad reply, and the run must end well
// within a second.
TEST_P(PopulationFailureTest, EndsAtOnceWithItsReport) {
  const FailureCase& c = GetParam();
  const FsTree tree = SmallTree();
  WriteTree(tree);
  const auto conversation = Conversation(tree);
  size_t stage = 0;
  while (stage < conversation.size() && conversation[stage].stage != c.stage) ++stage;
  ASSERT_LT(stage, conversation.size());
  const Bytes expected = Script(conversation, stage + 1, c.reply(conversation[stage].reply));

  HookedReport report;
  EXPECT_FALSE(Run(report));
  EXPECT_LT(elapsedMs_, 1000.0);
  EXPECT_EQ(Sent(), expected);
  const auto log = report.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), c.log(conversation[stage].reply));
  const std::vector<std::string> boxes = report.Boxes();
  EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PopulationFailureTest,
    ::testing::Values(
        FailureCase{"FormatErrorReport", "format",
                    [](const Bytes&) { return Bytes{0xF2, 0x81, 0x00, 0x01, 0x02, 0x03}; },
                    Fixed("     HVZ Format...FAIL\n"),
                    "\n     Format Error!\n Funccode(0x81)->Errorcode (0x10203)\r\n"},
        FailureCase{"MountRefused", "mount", [](const Bytes&) { return Bytes{0xDB}; },
                    Fixed("     Mount Fail! (0xDB)\n"), ""},
        FailureCase{"WrongChecksumEcho", "checksum", Off,
                    WithBytes("     Write nand checksum Error! (0x%X)\n"), ""},
        FailureCase{"WrongTimeEcho", "time", Off,
                    WithBytes("\n     Write Set HVZTIME Error! (0x%X)\r\n"), ""},
        FailureCase{"WrongDirectoryEcho", "directory", Off, Fixed("Fail! (in sending name)\r\n"),
                    ""},
        FailureCase{"DirectoryNotCreated", "directory",
                    [](const Bytes& right) {
                      // The echo is right, so sending the name succeeds, but the second byte
                      // differs from the 0xDC of a created directory.
                      return Bytes{right[0], 0xDD};
                    },
                    Fixed("Fail! (0xDD)\r\n"), ""},
        FailureCase{"VersionRefused", "version", [](const Bytes&) { return Bytes{0xE2}; },
                    Fixed("     Release Version Fail! (0xE2)\r\n"), ""},
        FailureCase{"ReleaseVersionRefused", "release", [](const Bytes&) { return Bytes{0x00}; },
                    Fixed("     Project Version Fail! (0x0)\r\n"), ""},
        FailureCase{"WrongFileRecordEcho", "file", Off,
                    WithBytes("Fail!(%x:%x) (in sending name and size)\r\n"), ""},
        FailureCase{"WrongChunkEcho", "chunk", Off, WithBytes("     checksum mismatched!(%x) \r\n"),
                    ""},
        FailureCase{"LastChunkNotDone", "last chunk", [](const Bytes&) { return Bytes{0x01}; },
                    Fixed("Writing error(0x1)\r\n"), ""},
        FailureCase{"MountErrorReport", "complete",
                    [](const Bytes&) { return Bytes{0xF3, 0x29, 0x00, 0x00, 0xC0, 0xC0}; },
                    Fixed("     Complete nand!\r\n"),
                    "\n     Init,mount Error!\n Funccode(0x29)->Errorcode (0xc0c0)\r\n"},
        FailureCase{"StatusCheckFailed", "status", [](const Bytes&) { return Bytes{0xC4}; },
                    Fixed("     Writing NAND Fail! \r\n"), ""},
        FailureCase{"UnmountFailed", "unmount", [](const Bytes&) { return Bytes{0x00}; },
                    Fixed("     Unmounting Error!(0x0)\n"), ""}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Bytes the host ignores ----

TEST_F(PopulationTest, BytesBeforeTheAwaitedRepliesAreIgnored) {
  // Both completion bytes must be accepted. Each pass has its own pty, phone and link, so bytes
  // left over from one pass cannot reach the next.
  for (const uint8_t completeByte : {uint8_t{0xED}, uint8_t{0xF4}}) {
    SCOPED_TRACE(completeByte);
    test::PtyPair pty;
    test::ScriptedPhone phone(pty.MasterFd());
    SerialLink link(cancel_);
    link.portName = pty.SlavePath();
    link.baudCode = BAUD_115200;
    ASSERT_EQ(PortOpen(link, LinkParity::None), RC_OK);
    const FsTree tree = SmallTree();
    WriteTree(tree);
    auto conversation = Conversation(tree);
    // Two extra bytes come before the format's awaited reply and must be skipped.
    conversation[1].reply = {0x00, 0x55, 0xE1};  // format
    // The third exchange from the end is "complete". Its reply is preceded by bytes that are
    // awaited replies at other stages, and the host must still skip them.
    conversation[conversation.size() - 3].reply =
        Bytes{0x11, 0xDA, 0xF2, completeByte} + StatusReport();
    for (const auto& e : conversation) phone.Expect(e.host).Reply(e.reply);
    phone.Start();
    RecordingReport report;
    EXPECT_TRUE(PopulateFileSystem(link, report, progress_, setup_)) << report.LogText();
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    link.Reset();
  }
}

// ---- Mistakes in the files on this PC: found before the first frame ----

// One way the image or its content list cannot be written to the phone.
// `spoil` changes the files of SmallTree() (and may hold something, such as a
// writer's lock, until the run is over); the report is a box ("{image}" and
// "{list}" stand for the paths) or, for a name, the log's last text.
struct LocalProblem {
  const char* name;
  std::function<std::shared_ptr<void>(const test::TempFolder& dir, const PopulationSetup& setup)>
      spoil;
  std::string box;
  std::string log = "";
};

void PrintTo(const LocalProblem& c, std::ostream* os) {
  *os << c.name;
}

// The list of SmallTree() with its entries replaced.
std::function<std::shared_ptr<void>(const test::TempFolder&, const PopulationSetup&)> ListOf(
    std::string entries) {
  // Replaces the list's whole text. nullptr means the case holds nothing during the run.
  return [entries](const test::TempFolder& dir, const PopulationSetup&) {
    dir.Write("fs.cfg", entries);
    return nullptr;
  };
}

// Replaces the first "{image}" and the first "{list}" with the setup's paths, so a box's text can
// name the exact path.
std::string Replaced(std::string text, const PopulationSetup& setup) {
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{image}", setup.imagePath},
                                   {"{list}", setup.contentListPath}}) {
    if (const size_t at = text.find(mark); at != std::string::npos) {
      text.replace(at, mark.size(), path);
    }
  }
  return text;
}

// A valid version and one directory, the start of the lists whose FILE entries are wrong.
const std::string kVersion = "HVZVERSION : 0123456789ABCDEF\r\nDIR_NAME : d\r\n";

// The image of SmallTree() is 8197 bytes.
std::vector<LocalProblem> LocalProblems() {
  // Removes the list and lets make put something else at its path. A make that does nothing leaves
  // the list missing.
  auto replaceList = [](const std::function<void(const std::string&)>& make) {
    return [make](const test::TempFolder&, const PopulationSetup& setup) {
      std::filesystem::remove(setup.contentListPath);
      make(setup.contentListPath);
      return std::shared_ptr<void>();
    };
  };
  return {
      {"ListMissing", replaceList([](const std::string&) {}), "Fail to open {list}"},
      {"ListIsAFolder",
       replaceList([](const std::string& list) { std::filesystem::create_directory(list); }),
       "Fail to open {list}"},
      {"ListIsAFifo", replaceList([](const std::string& list) { ::mkfifo(list.c_str(), 0600); }),
       "Fail to open {list}"},
      {"ListIsADevice", replaceList([](const std::string& list) {
         // The list's path then opens a device instead of a regular file.
         std::filesystem::create_symlink("/dev/null", list);
       }),
       "Fail to open {list}"},
      // A sparse file: its length is all that counts.
      {"ListLongerThanAnyList",
       [](const test::TempFolder&, const PopulationSetup& setup) {
         // Only the length matters: one byte over CONTENT_LIST_LIMIT, and the file stays sparse.
         std::filesystem::resize_file(setup.contentListPath, CONTENT_LIST_LIMIT + 1);
         return std::shared_ptr<void>();
       },
       "Fail to open {list}"},
      {"ImageHeldByAWriter",
       [](const test::TempFolder&, const PopulationSetup& setup) {
         // The lock is kept for the whole run, because the returned pointer is held in `held`
         // until the test ends.
         auto writer = std::make_shared<platform::ExclusiveFileLock>(setup.imagePath);
         EXPECT_TRUE(writer->Held());
         return std::shared_ptr<void>(writer);
       },
       "Fail to open {image}"},
      {"ImageLongerThanTheList",
       [](const test::TempFolder& dir, const PopulationSetup&) {
         // 8198 bytes against list sizes that sum to 8197.
         dir.Write("fs.hvz", SmallTree().Image() + Bytes{0});
         return nullptr;
       },
       "HVZ file size mismatched!!!"},
      {"SizeBeyond31Bits", ListOf(kVersion + "FILE_NAME : f\r\nFILE_SIZE : 2147492845\r\n"),
       "HVZ file size mismatched!!!"},
      {"HugeSize", ListOf(kVersion + "FILE_NAME : f\r\nFILE_SIZE : 99999999999999999999\r\n"),
       "HVZ file size mismatched!!!"},
      {"NegativeSize",
       ListOf(kVersion +
              "FILE_NAME : f\r\nFILE_SIZE : -1\r\nFILE_NAME : g\r\nFILE_SIZE : 8198\r\n"),
       "HVZ file size mismatched!!!"},
      // 2^31 - 1 + 2^31 - 1 + 8199 = 2^32 + 8197: the image's length in 32 bits.
      {"SumWrapsAround32Bits",
       ListOf(kVersion + "FILE_NAME : a\r\nFILE_SIZE : 2147483647\r\n" +
              "FILE_NAME : b\r\nFILE_SIZE : 2147483647\r\nFILE_NAME : c\r\nFILE_SIZE : 8199\r\n"),
       "HVZ file size mismatched!!!"},
      {"NoVersion", ListOf("DIR_NAME : d\r\nFILE_NAME : d\\f\r\nFILE_SIZE : 8197\r\n"),
       "HVZVERSION not found in cfg file"},
      {"NoDirectory",
       ListOf("HVZVERSION : 0123456789ABCDEF\r\nFILE_NAME : f\r\nFILE_SIZE : 8197\r\n"),
       "Content list: no DIR_NAME entry"},
      {"NoFile",
       [](const test::TempFolder& dir, const PopulationSetup&) {
         // No FILE_NAME lines and an empty image, so the sizes agree and only the missing file is
         // reported.
         dir.Write("fs.cfg", kVersion);
         dir.Write("fs.hvz", "");
         return nullptr;
       },
       "Content list: no FILE_NAME entry"},
      {"DirectoryNameTooLong",
       ListOf(kVersion + "DIR_NAME : " + std::string(62, 'n') +
              "\r\nFILE_NAME : d\\f\r\nFILE_SIZE : 8197\r\n"),
       "", "     Directory name is too long\"" + std::string(62, 'n') + "\"... "},
  };
}

class PopulationLocalProblemTest : public PopulationTest,
                                   public ::testing::WithParamInterface<LocalProblem> {};

// Nothing reaches the phone: not even the format setting, so its file
// system is kept. The report comes at once.
TEST_P(PopulationLocalProblemTest, IsRefusedBeforeAnythingIsSent) {
  // spoil runs after WriteTree, so each case changes an otherwise valid pair.
  const LocalProblem& c = GetParam();
  WriteTree(SmallTree());
  const std::shared_ptr<void> held = c.spoil(dir_, setup_);
  phone_.Start();
  RecordingReport report;
  EXPECT_FALSE(Run(report));
  EXPECT_LT(elapsedMs_, 1000.0);
  // Not even the format-setting frame may arrive, so the phone's file system stays as it was.
  EXPECT_EQ(Sent(), Bytes{});
  const std::vector<std::string> boxes = report.Boxes();
  // A case with a box must log no name text, and a case with a name text must show no box.
  if (!c.box.empty()) {
    EXPECT_EQ(boxes, std::vector<std::string>{Replaced(c.box, setup_)});
  } else {
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(report.Log().empty());
    EXPECT_EQ(report.Log().back(), c.log);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PopulationLocalProblemTest, ::testing::ValuesIn(LocalProblems()),
                         [](const auto& row) { return std::string(row.param.name); });

// A file name that does not fit is found by the same walk.
TEST_F(PopulationTest, FileNameTooLongIsRefusedBeforeAnythingIsSent) {
  FsTree tree = SmallTree();
  // 500 bytes, which is far over the name limit. The refusal must come before any frame is sent.
  tree.files[0].name = std::string(500, 'f');
  WriteTree(tree);
  phone_.Start();
  RecordingReport report;
  EXPECT_FALSE(Run(report));
  EXPECT_EQ(Sent(), Bytes{});
  ASSERT_FALSE(report.Log().empty());
  EXPECT_EQ(report.Log().back(), "     File name is too long\"" + std::string(500, 'f') + "\"... ");
}

TEST_F(PopulationTest, ImageGoneBeforeTheChecksumSendsNothingMore) {
  const FsTree tree = SmallTree();
  WriteTree(tree);
  // Setup, format and mount go through. The image is removed when the download-start text is
  // logged, before the checksum is computed.
  const Bytes expected = Script(Conversation(tree), 3);  // through the mount
  HookedReport report;
  report.hookText = "** Start Downloading HVZ file **";
  report.hook = [this] { std::filesystem::remove(setup_.imagePath); };
  EXPECT_FALSE(Run(report));
  EXPECT_LT(elapsedMs_, 1000.0);
  EXPECT_EQ(Sent(), expected);
  ASSERT_EQ(report.Boxes().size(), 1u);
  EXPECT_EQ(report.Boxes()[0], "Fail to open bin file!");
  // The checksum text is never logged, because reading the image fails first.
  EXPECT_EQ(report.LogText().find("Sending NAND CheckSum"), std::string::npos);
}

TEST_F(PopulationTest, ImageGoneBeforeTheFileStepIsNamed) {
  const FsTree tree = SmallTree();
  WriteTree(tree);
  // Six exchanges, through the directory. The hook removes the image when "Cr.dir" is logged, and
  // the next open of the image names its path in the box.
  const Bytes expected = Script(Conversation(tree), 6);  // through the directory
  HookedReport report;
  report.hookText = "Cr.dir";
  report.hook = [this] { std::filesystem::remove(setup_.imagePath); };
  EXPECT_FALSE(Run(report));
  EXPECT_EQ(Sent(), expected);
  ASSERT_EQ(report.Boxes().size(), 1u);
  EXPECT_EQ(report.Boxes()[0], "Fail to open " + setup_.imagePath);
}

TEST_F(PopulationTest, ListTheReaderCannotTakeIsRefusedBeforeAnythingIsSent) {
  const FsTree tree = SmallTree();
  WriteTree(tree);
  std::string lfOnly = tree.List();
  std::erase(lfOnly, '\r');
  dir_.Write("fs.cfg", lfOnly);
  phone_.Start();
  RecordingReport report;
  EXPECT_FALSE(Run(report));
  EXPECT_EQ(Sent(), Bytes{});
  ASSERT_EQ(report.Boxes().size(), 1u);
  EXPECT_EQ(report.Boxes()[0], "Content list: DIR_NAME value not ended by CR LF in line 3");
}

TEST_F(PopulationTest, UnknownCodePageIsRefusedBeforeAnythingIsSent) {
  WriteTree(SmallTree());
  // The code page is checked before the first frame, like the files are.
  setup_.codePage = "NO-SUCH-CODE-PAGE";
  phone_.Start();
  RecordingReport report;
  EXPECT_FALSE(Run(report));
  EXPECT_EQ(Sent(), Bytes{});
  ASSERT_EQ(report.Boxes().size(), 1u);
  EXPECT_EQ(report.Boxes()[0], "Unknown code page NO-SUCH-CODE-PAGE");
}

}  // namespace
}  // namespace qnv
