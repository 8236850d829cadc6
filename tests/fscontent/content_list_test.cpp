// The content list reader over small fixture lists.
#include "fscontent/content_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/shared_read_file.h"
#include "tests/fscontent/recording_report.h"
#include "tests/fscontent/temp_folder.h"

namespace qnv {
namespace {

using test::RecordingReport;
using test::TempFolder;

// Each list that must load starts with this line: the keyword, sixteen characters and CR LF. The
// sixteen characters equal the default LoadCase::version, so a passing case needs no version of
// its own.
constexpr char kVersionLine[] = "HVZVERSION : 0123456789ABCDEF\r\n";

// ---- LoadContentList: the checks before the population mounts ----

struct LoadCase {
  const char* name;
  std::string list;
  size_t imageSize;
  // Exactly one box is expected when a load is refused, and the parameterised test stops after
  // checking it.
  std::string box;  // "" when the list is taken
  std::string version = "0123456789ABCDEF";
  // An empty release means the list must report hasReleaseVersion false.
  std::string release = "";  // "" none
};

// Lets gtest show the row's name rather than the struct's bytes when a row fails.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadContentListTest : public ::testing::TestWithParam<LoadCase> {};

// The image file holds imageSize bytes of 'x', so only its length matters. On success the loaded
// list must hold the whole text (length equals the list's size) with the read position at 0, ready
// for the entry readers.
TEST_P(LoadContentListTest, ChecksTheListAgainstTheImage) {
  const LoadCase& c = GetParam();
  TempFolder dir;
  const std::string image = dir.Write("fs.hvz", std::string(c.imageSize, 'x'));
  const std::string cfg = dir.Write("fs.cfg", c.list);
  RecordingReport report;
  ContentList list;
  const bool loaded = LoadContentList(list, image, cfg, report);

  EXPECT_EQ(loaded, c.box.empty());
  if (!c.box.empty()) {
    EXPECT_EQ(report.Boxes(), std::vector<std::string>{c.box});
    return;
  }
  EXPECT_TRUE(report.Boxes().empty());
  EXPECT_EQ(std::string(list.version.begin(), list.version.end()), c.version);
  EXPECT_EQ(list.hasReleaseVersion, !c.release.empty());
  if (!c.release.empty()) {
    EXPECT_EQ(std::string(list.releaseVersion.begin(), list.releaseVersion.end()), c.release);
  }
  EXPECT_EQ(list.imageSize, c.imageSize);
  EXPECT_EQ(list.length, c.list.size());
  EXPECT_EQ(list.position, 0u);
}

// One directory and one file of size 10, so a 10-byte image matches; the 9- and 11-byte rows show
// the check is exact in both directions.
const std::string kOneEntry = "DIR_NAME : d\r\nFILE_NAME : d\\f\r\nFILE_SIZE : 10\r\n";

// The sizes of all FILE_SIZE lines are summed and compared with the image: 7 + 0 + 3 = 10 passes.
// The version is the 16 bytes after the keyword, whatever they are: "V1\r\n" (4) plus "DIR_NAME :
// d" (12) gives 16. Line numbers in the messages count from 1. In the last row 2147483647 +
// 2147483647 + 2 = 4294967296, which is 0 in 32 bits, yet a 0-byte image is still refused.
INSTANTIATE_TEST_SUITE_P(
    Lists, LoadContentListTest,
    ::testing::Values(
        LoadCase{"EmptyListAndImage", "", 0, "HVZVERSION not found in cfg file"},
        LoadCase{"KeywordAtTheFirstByte", kVersionLine + kOneEntry, 10, ""},
        LoadCase{"OneByteMoreThanTheImage", kVersionLine + kOneEntry, 9,
                 "HVZ file size mismatched!!!"},
        LoadCase{"OneByteLessThanTheImage", kVersionLine + kOneEntry, 11,
                 "HVZ file size mismatched!!!"},
        LoadCase{"SizesOfSeveralFilesAddUp",
                 std::string(kVersionLine) + "DIR_NAME : d\r\nFILE_NAME : a\r\nFILE_SIZE : 7\r\n" +
                     "FILE_NAME : b\r\nFILE_SIZE : 0\r\nFILE_NAME : c\r\nFILE_SIZE : 3\r\n",
                 10, ""},
        LoadCase{"ShortVersionCarriesTheLineEnd", "HVZVERSION : V1\r\n" + kOneEntry, 10, "",
                 "V1\r\nDIR_NAME : d"},
        LoadCase{"ReleaseVersion",
                 std::string(kVersionLine) + "HVZRELEASEVERSION : R-2026-12-01\r\n" + kOneEntry, 10,
                 "", "0123456789ABCDEF", "R-2026-12-01"},
        LoadCase{"VersionAfterTheEntries", kOneEntry + kVersionLine, 10, ""},
        LoadCase{"NoVersion", kOneEntry, 10, "HVZVERSION not found in cfg file"},
        // Decided: the reader refuses what it cannot take, naming the line.
        LoadCase{"LfOnlyLines", "HVZVERSION : 0123456789ABCDEF\nDIR_NAME : d\nFILE_NAME : f\n", 0,
                 "Content list: DIR_NAME value not ended by CR LF in line 2"},
        LoadCase{"SizeAtTheEndWithoutCr",
                 kVersionLine + std::string("DIR_NAME : d\r\n") + "FILE_NAME : f\r\nFILE_SIZE : 10",
                 10, "Content list: FILE_SIZE value not ended by CR LF in line 4"},
        LoadCase{"VersionCutByTheEnd", kOneEntry + "HVZVERSION : 0123456789", 10,
                 "Content list: HVZVERSION with fewer than 16 characters in line 4"},
        LoadCase{"ReleaseCutByTheEnd", kVersionLine + kOneEntry + "HVZRELEASEVERSION : R1", 10,
                 "Content list: HVZRELEASEVERSION with fewer than 12 characters in line 5"},
        LoadCase{"FileNameWithoutSize", kVersionLine + kOneEntry + "FILE_NAME : g\r\n", 10,
                 "Content list: FILE_NAME without FILE_SIZE in line 5"},
        LoadCase{"SizeNotADigit",
                 kVersionLine + std::string("DIR_NAME : d\r\nFILE_NAME : f\r\nFILE_SIZE : x1\r\n"),
                 1, "Content list: FILE_SIZE without a number in line 4"},
        LoadCase{"SizeAfterABlank",
                 kVersionLine + std::string("DIR_NAME : d\r\nFILE_NAME : f\r\nFILE_SIZE :  1\r\n"),
                 1, "Content list: FILE_SIZE without a number in line 4"},
        LoadCase{"SizeWithTrailingText",
                 kVersionLine + std::string("DIR_NAME : d\r\nFILE_NAME : f\r\nFILE_SIZE : 1kB\r\n"),
                 1, "Content list: FILE_SIZE without a number in line 4"},
        LoadCase{"NulByte", kVersionLine + std::string("DIR_NAME : d\0x\r\n", 16), 0,
                 "Content list: NUL byte in line 2"},
        // Mended: sizes that cannot be sent are a size mismatch.
        LoadCase{"NegativeSize",
                 kVersionLine + std::string("DIR_NAME : d\r\nFILE_NAME : f\r\nFILE_SIZE : -5\r\n"),
                 0, "HVZ file size mismatched!!!"},
        LoadCase{"SizeBeyond31Bits",
                 kVersionLine +
                     std::string("DIR_NAME : d\r\nFILE_NAME : f\r\nFILE_SIZE : 2147483648\r\n"),
                 0, "HVZ file size mismatched!!!"},
        LoadCase{"SumWrapsAround32Bits",
                 kVersionLine + std::string("DIR_NAME : d\r\nFILE_NAME : a\r\n") +
                     "FILE_SIZE : 2147483647\r\nFILE_NAME : b\r\nFILE_SIZE : 2147483647\r\n" +
                     "FILE_NAME : c\r\nFILE_SIZE : 2\r\n",
                 0, "HVZ file size mismatched!!!"}),
    [](const auto& row) { return std::string(row.param.name); });

// A missing image, a missing list and an image held by an exclusive lock all give the same "Fail
// to open" box naming that path. The last load shows the same files are accepted once the lock's
// scope has ended.
TEST(LoadContentListFiles, MissingFilesAndALockedImageAreNamed) {
  TempFolder dir;
  const std::string image = dir.Write("fs.hvz", std::string(10, 'x'));
  const std::string cfg = dir.Write("fs.cfg", kVersionLine + kOneEntry);
  ContentList list;
  {
    RecordingReport report;
    EXPECT_FALSE(LoadContentList(list, dir / "none.hvz", cfg, report));
    EXPECT_EQ(report.Boxes(), std::vector<std::string>{"Fail to open " + (dir / "none.hvz")});
  }
  {
    RecordingReport report;
    EXPECT_FALSE(LoadContentList(list, image, dir / "none.cfg", report));
    EXPECT_EQ(report.Boxes(), std::vector<std::string>{"Fail to open " + (dir / "none.cfg")});
  }
  {
    // The lock lives only inside this block, so it is released before the final load.
    platform::ExclusiveFileLock writer(image);
    ASSERT_TRUE(writer.Held());
    RecordingReport report;
    EXPECT_FALSE(LoadContentList(list, image, cfg, report));
    EXPECT_EQ(report.Boxes(), std::vector<std::string>{"Fail to open " + image});
  }
  RecordingReport report;
  EXPECT_TRUE(LoadContentList(list, image, cfg, report));
}

// A file longer than any content list is not read into memory (a sparse
// list of 60 GB once took the program down); it is a list that cannot be
// opened. One at the bound is read and judged by its form.
TEST(LoadContentListFiles, ListLongerThanAnyListIsNotRead) {
  TempFolder dir;
  const std::string image = dir.Write("fs.hvz", std::string(10, 'x'));
  const std::string cfg = dir.Write("fs.cfg", "");
  const struct {
    uint64_t length;
    std::string box;
  } cases[] = {
      {60ull << 30, "Fail to open " + cfg},
      {CONTENT_LIST_LIMIT + 1, "Fail to open " + cfg},
      {CONTENT_LIST_LIMIT, "Content list: NUL byte in line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Truncating first makes every case start from an empty file, so the grown file holds only
    // zero bytes.
    std::filesystem::resize_file(cfg, 0);
    std::error_code error;
    std::filesystem::resize_file(cfg, c.length, error);  // sparse: no disk space taken
    // A file system may refuse a sparse file this long; only lengths beyond 32 bits may be
    // skipped, and any other error fails the test.
    if (error && c.length > UINT32_MAX) {
      // Some file systems (Wine's view of the Linux one) make no file this long.
      std::cout << "skipped " << c.length << " bytes: " << error.message() << "\n";
      continue;
    }
    ASSERT_FALSE(error) << error.message();
    RecordingReport report;
    ContentList list;
    EXPECT_FALSE(LoadContentList(list, image, cfg, report));
    EXPECT_EQ(report.Boxes(), std::vector<std::string>{c.box});
    // Even the row read at the limit leaves no text behind once it is refused.
    EXPECT_TRUE(list.text.empty());
  }
}

// ---- The entry readers ----

// What a full pass of both readers yields: "name/len" per entry, "tooLong"
// or "invalid" where the pass stops.
struct EntryCase {
  const char* name;
  std::string entries;  // the list after the version line
  // Expected output of a full directory pass and a full file pass, in the format that Pass builds.
  std::vector<std::string> directories;
  std::vector<std::string> files;
  std::string log = "";
  // Code page used to convert names to UTF-8; CP1252 unless a row names another.
  std::string codePage = "CP1252";
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

// Calls one reader until it returns None, TooLong or Invalid. None must leave the position rewound
// to 0. Each entry is shown as its name without the trailing NUL, then Utf8Length, which counts
// that NUL ("d" gives "d/2"). For files the size is added ("f/2/1") and must equal
// list.currentFileSize.
std::vector<std::string> Pass(ContentList& list, RecordingReport& report, bool files) {
  std::vector<std::string> out;
  while (true) {
    const EntryResult r = files ? NextFileEntry(list, report) : NextDirectoryEntry(list, report);
    if (r.status == EntryStatus::None) {
      EXPECT_EQ(list.position, 0u);
      return out;
    }
    if (r.status == EntryStatus::TooLong) {
      out.push_back("tooLong");
      return out;
    }
    if (r.status == EntryStatus::Invalid) {
      out.push_back("invalid");
      return out;
    }
    std::string shown = r.entry.utf8Name.substr(0, r.entry.utf8Name.size() - 1) + "/" +
                        std::to_string(r.entry.Utf8Length());
    if (files) {
      shown += "/" + std::to_string(r.entry.size);
      EXPECT_EQ(list.currentFileSize, r.entry.size);
    }
    EXPECT_EQ(r.entry.utf8Name.back(), '\0');
    out.push_back(shown);
  }
}

// Sizes add up to the image, so every list below passes LoadContentList.
std::string WithSizes(const std::string& entries, size_t* total) {
  *total = 0;
  for (size_t at = entries.find("FILE_SIZE : "); at != std::string::npos;
       at = entries.find("FILE_SIZE : ", at + 1)) {
    *total += std::stoul(entries.substr(at + 12));
  }
  return kVersionLine + entries;
}

class EntryReaderTest : public ::testing::TestWithParam<EntryCase> {};

// The directory pass and the file pass run over the same loaded list, so one refused directory
// does not hide the files. Log lines from both passes are compared together.
TEST_P(EntryReaderTest, TakesEntriesInTextOrder) {
  const EntryCase& c = GetParam();
  TempFolder dir;
  size_t total = 0;
  const std::string text = WithSizes(c.entries, &total);
  const std::string image = dir.Write("fs.hvz", std::string(total, 'x'));
  const std::string cfg = dir.Write("fs.cfg", text);
  RecordingReport report;
  ContentList list;
  list.codePage = c.codePage;
  ASSERT_TRUE(LoadContentList(list, image, cfg, report))
      << ::testing::PrintToString(report.Calls());

  EXPECT_EQ(Pass(list, report, false), c.directories);
  // A pass stopped by TooLong or Invalid leaves the position mid-list, so the file pass needs a
  // rewind.
  list.position = 0;
  EXPECT_EQ(Pass(list, report, true), c.files);
  EXPECT_EQ(report.LogText(), c.log);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 61 bytes plus the NUL fit a directory name (62 in Utf8Length); 62 bytes do not.
const std::string k61 = std::string(61, 'n');
const std::string k62 = std::string(62, 'n');
// 'é' in CP1252 is one byte, two in UTF-8.
const std::string kAccented30 = Repeat("\xE9", 30) + "x";  // 61 UTF-8 bytes
const std::string kAccented31 = Repeat("\xE9", 31);        // 62 UTF-8 bytes
// A file name fits at 499 bytes plus the NUL, 500 in all; 500 bytes are too long.
const std::string k499 = std::string(499, 'f');
const std::string k500 = std::string(500, 'f');

// A name that does not convert is reported as too long, and the log shows it with '?'. In the
// double-byte row the single three-byte character gives a directory length of 4 with the NUL, and
// 3 + 2 + NUL = 6 for the file.
INSTANTIATE_TEST_SUITE_P(
    Lists, EntryReaderTest,
    ::testing::Values(
        EntryCase{"DirectoryOf61BytesFits",
                  "DIR_NAME : " + k61 + "\r\nFILE_NAME : f\r\nFILE_SIZE : 1\r\n",
                  {k61 + "/62"},
                  {"f/2/1"}},
        EntryCase{"DirectoryOf62BytesIsTooLong",
                  "DIR_NAME : " + k62 + "\r\nFILE_NAME : f\r\nFILE_SIZE : 1\r\n",
                  {"tooLong"},
                  {"f/2/1"},
                  "     Directory name is too long\"" + k62 + "\"... "},
        EntryCase{"AccentedLettersCountTwoBytes",
                  "DIR_NAME : " + kAccented30 + "\r\nDIR_NAME : " + kAccented31 +
                      "\r\nFILE_NAME : caf\xE9\r\nFILE_SIZE : 2\r\n",
                  {Repeat("\xC3\xA9", 30) + "x/62", "tooLong"},
                  {"caf\xC3\xA9/6/2"},
                  "     Directory name is too long\"" + Repeat("\xC3\xA9", 31) + "\"... "},
        EntryCase{"DirectoryAfterTheFiles",
                  "FILE_NAME : a\\f\r\nFILE_SIZE : 3\r\nDIR_NAME : a\r\nDIR_NAME : a\\b\r\n",
                  {"a/2", "a\\b/4"},
                  {"a\\f/4/3"}},
        EntryCase{"KeywordsInsideALine",
                  "# tree: DIR_NAME : d\r\nsee FILE_NAME : f\r\n  FILE_SIZE : 4\r\n",
                  {"d/2"},
                  {"f/2/4"}},
        EntryCase{"EmptyFileName",
                  "DIR_NAME : d\r\nFILE_NAME : \r\nFILE_SIZE : 1\r\n",
                  {"d/2"},
                  {"/1/1"}},
        EntryCase{"FileNameOf499BytesFits",
                  "DIR_NAME : d\r\nFILE_NAME : " + k499 + "\r\nFILE_SIZE : 1\r\n",
                  {"d/2"},
                  {k499 + "/500/1"}},
        EntryCase{"FileNameOf500BytesIsTooLong",
                  "DIR_NAME : d\r\nFILE_NAME : " + k500 + "\r\nFILE_SIZE : 1\r\n",
                  {"d/2"},
                  {"tooLong"},
                  "     File name is too long\"" + k500 + "\"... "},
        // 0x81 has no character in CP1252: the name does not convert.
        EntryCase{"NameThatDoesNotConvert",
                  "DIR_NAME : d\r\nFILE_NAME : a\x81z\r\nFILE_SIZE : 1\r\n",
                  {"d/2"},
                  {"tooLong"},
                  "     File name is too long\"a?z\"... "},
        // A double-byte code page: two bytes, one character, three UTF-8 bytes.
        EntryCase{"DoubleByteCodePage",
                  "DIR_NAME : \x93\xFA\r\nFILE_NAME : \x93\xFA\\a\r\nFILE_SIZE : 1\r\n",
                  {"\xE6\x97\xA5/4"},
                  {"\xE6\x97\xA5\\a/6/1"},
                  "",
                  "CP932"}),
    [](const auto& row) { return std::string(row.param.name); });

// The result is the UTF-8 length with the NUL, or 0 when the name is not converted. 249 × 2 + 1 =
// 499 bytes plus the NUL gives 500; 250 × 2 = 500 bytes would need 501. So would 501 ASCII bytes,
// and an unknown code page also gives 0.
TEST(MultibyteToUTF8, LengthCountsTheNulAndZeroMeansNotConverted) {
  std::array<char, NAME_BUFFER_SIZE> out{};
  EXPECT_EQ(MultibyteToUTF8("", "CP1252", out), 1u);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(MultibyteToUTF8("caf\xE9", "CP1252", out), 6u);
  EXPECT_STREQ(out.data(), "caf\xC3\xA9");
  // 499 UTF-8 bytes fit with the NUL, 500 do not.
  EXPECT_EQ(MultibyteToUTF8(std::string(249, '\xE9') + "x", "CP1252", out), 500u);
  EXPECT_EQ(MultibyteToUTF8(std::string(250, '\xE9'), "CP1252", out), 0u);
  EXPECT_EQ(MultibyteToUTF8(std::string(501, 'a'), "CP1252", out), 0u);
  EXPECT_EQ(MultibyteToUTF8("abc", "NO-SUCH-CODE-PAGE", out), 0u);
}

// The search returns an offset at or after the start, or nullopt. "DIR_NAME : a" plus CR LF is 14
// bytes, so the second match is at 14. A start past the end of the text gives nullopt rather than
// failing.
TEST(FindKeyword, FindsAtOrAfterTheStartAndNeverPastTheEnd) {
  const std::string text = "DIR_NAME : a\r\nDIR_NAME : b\r\n";
  EXPECT_EQ(FindKeyword("DIR_NAME : ", text, 0), 0u);
  EXPECT_EQ(FindKeyword("DIR_NAME : ", text, 1), 14u);
  EXPECT_EQ(FindKeyword("DIR_NAME : ", text, 15), std::nullopt);
  EXPECT_EQ(FindKeyword("DIR_NAME : ", text, 1000), std::nullopt);
  EXPECT_EQ(FindKeyword("dir_name : ", text, 0), std::nullopt);  // case counts
}

}  // namespace
}  // namespace qnv
