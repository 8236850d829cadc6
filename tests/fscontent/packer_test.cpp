// The packer: the pair it writes from a folder, and everything it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "fscontent/fs_packer.h"
#include "tests/fscontent/temp_folder.h"

namespace qnv {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Opens in binary mode, so the CR LF line ends and the CP1252 bytes come back exactly as written
// on disk.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Joins n copies of s, and gives an empty string when n is 0 or less. Repeat("\xC3\xA9", 31) gives
// 62 bytes, one over the 61-byte limit tested below.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The counts follow the tree: 4 folders (a dir, empty, z, a dir\deeper), 4 files, and an image of
// 2 + 0 + 4 + 1 = 7 bytes. The empty file adds no byte but still gets its two list lines.
TEST(PackFolder, WritesTheListAndImageInTreeOrder) {
  TempFolder dir;
  dir.Write("tree/b.txt", "BB");
  dir.Write("tree/a dir/x.bin", "");
  // The name is UTF-8 here, two bytes for the accented letter. In the list below it becomes the
  // single CP1252 byte \xE9.
  dir.Write("tree/a dir/deeper/caf\xC3\xA9 menu.txt", "menu");
  dir.Write("tree/z/last", "Z");
  // A folder with no files still gets its own DIR_NAME line.
  fs::create_directories(dir.Path() / "tree/empty");
  // The output folder is made beforehand, and the check at the end expects exactly two entries in
  // it.
  fs::create_directories(dir.Path() / "out");

  // Both values are padded with blanks in the list. "V1.0" becomes 16 characters and "R7" becomes
  // 12, the widths that the refusal cases and PadVersion enforce.
  PackOptions options;
  options.version = "V1.0";
  options.release = "R7";
  const PackResult result = PackFolder(dir / "tree", dir / "out/fs.hvz", options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.directories, 4u);
  EXPECT_EQ(result.files, 4u);
  EXPECT_EQ(result.imageBytes, 7u);

  // A folder before the folders inside it; a folder's files before its
  // subfolders' files; names in CP1252 with '\' between their parts.
  EXPECT_EQ(ReadAll(dir / "out/fs.cfg"),
            "HVZVERSION : V1.0            \r\n"
            "HVZRELEASEVERSION : R7          \r\n"
            "DIR_NAME : a dir\r\n"
            "DIR_NAME : empty\r\n"
            "DIR_NAME : z\r\n"
            "DIR_NAME : a dir\\deeper\r\n"
            "FILE_NAME : b.txt\r\nFILE_SIZE : 2\r\n"
            "FILE_NAME : a dir\\x.bin\r\nFILE_SIZE : 0\r\n"
            "FILE_NAME : a dir\\deeper\\caf\xE9 menu.txt\r\nFILE_SIZE : 4\r\n"
            "FILE_NAME : z\\last\r\nFILE_SIZE : 1\r\n");
  // The image is the files' bytes joined in list order: "BB", then nothing, then "menu", then "Z".
  EXPECT_EQ(ReadAll(dir / "out/fs.hvz"), "BBmenuZ");
  // Nothing but the pair is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), fs::directory_iterator()), 2);
}

// The link's target is relative to the link's own folder, so it resolves to tree/d/real. The file
// is packed under both names, and its data appears twice in the image.
TEST(PackFolder, FollowsALinkToAFileInsideTheFolder) {
  TempFolder dir;
  dir.Write("tree/d/real", "data");
  fs::create_symlink("d/real", dir.Path() / "tree/alias");
  const PackResult result = PackFolder(dir / "tree", dir / "fs.hvz", {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadAll(dir / "fs.hvz"), "datadata");
}

// One way a folder, option or output path is refused. make builds the tree, error must occur
// somewhere in the message, options and out default to a plain run into out/fs.hvz.
struct RefusalCase {
  const char* name;
  std::function<void(const TempFolder&)> make;  // fills dir/"tree"
  std::string error;                            // a part of the message
  std::function<void(PackOptions&)> options = [](PackOptions&) {};
  const char* out = "out/fs.hvz";
};

// Lets gtest print a case by its name, not by the bytes of its std::function members.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// A sound tree: one folder, one file.
void Base(const TempFolder& dir) {
  // Gives a case a valid folder and file, so the case's own defect is the only reason the packer
  // can refuse.
  dir.Write("tree/d/f", "x");
}

class PackRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Each case must fail while checking, not while writing (writeFailed stays false). The earlier
// pair must stay byte for byte, and no stray file may be left in out.
TEST_P(PackRefusalTest, RefusesAndLeavesThePairAsItWas) {
  const RefusalCase& c = GetParam();
  TempFolder dir;
  // Made even when make writes nothing, so the NoFolder and NoFile cases reach the packer's own
  // checks.
  fs::create_directories(dir.Path() / "tree");
  c.make(dir);
  // An earlier pair stays untouched.
  dir.Write("out/fs.hvz", "old image");
  dir.Write("out/fs.cfg", "old list");
  PackOptions options;
  c.options(options);

  // c.out is relative to the temp folder. Two cases point it into the tree or give it a wrong
  // extension.
  const PackResult result = PackFolder(dir / "tree", dir / c.out, options);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.writeFailed);
  // The message is matched as a substring, so a case names only the part that identifies its
  // refusal.
  EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  EXPECT_EQ(ReadAll(dir / "out/fs.hvz"), "old image");
  EXPECT_EQ(ReadAll(dir / "out/fs.cfg"), "old list");
  // Only the two old files may remain, with no half-written or temporary file beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), fs::directory_iterator()), 2);
}

// The lambda turns each case's name into the test name that gtest reports.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PackRefusalTest,
    ::testing::Values(
        RefusalCase{
            "DirectoryPathOver61Bytes",
            [](const TempFolder& d) { d.Write("tree/" + std::string(62, 'n') + "/f", "x"); },
            std::string(62, 'n') + ": path is 62 bytes in UTF-8; the phone takes at most 61"},
        RefusalCase{"NestedDirectoryPathOver61Bytes",
                    [](const TempFolder& d) {
                      // Each part alone is short: 30 bytes, then '/', then 31 bytes. Joined they
                      // make 62 bytes, so the limit applies to the whole path, not to one name.
                      d.Write("tree/" + std::string(30, 'a') + "/" + std::string(31, 'b') + "/f",
                              "x");
                    },
                    "path is 62 bytes in UTF-8"},
        RefusalCase{
            "AccentedLettersCountTwoBytes",
            [](const TempFolder& d) { d.Write("tree/" + Repeat("\xC3\xA9", 31) + "/f", "x"); },
            "path is 62 bytes in UTF-8"},
        RefusalCase{"NameOutsideTheCodePage",
                    [](const TempFolder& d) { d.Write("tree/d/\xE6\x97\xA5.txt", "x"); },
                    "\xE6\x97\xA5.txt: name does not convert to code page CP1252"},
        RefusalCase{"NameWithABackslash",
                    [](const TempFolder& d) {
                      Base(d);
                      // A backslash in a name would be read as a part separator in the list, which
                      // uses '\' between parts.
                      d.Write("tree/d/a\\b", "x");
                    },
                    "name holds '\\'"},
        RefusalCase{"NameWithAKeyword",
                    [](const TempFolder& d) {
                      Base(d);
                      // A name that reads like a list line is refused by its ':', before it could
                      // be taken for a FILE_SIZE entry.
                      d.Write("tree/d/FILE_SIZE : 9", "x");
                    },
                    "FILE_SIZE : 9: name holds ':'"},
        RefusalCase{"NameWithAColon",
                    [](const TempFolder& d) {
                      Base(d);
                      d.Write("tree/d/a:b", "x");
                    },
                    "a:b: name holds ':'"},
        RefusalCase{"OnlyEmptyFiles", [](const TempFolder& d) { d.Write("tree/d/empty", ""); },
                    "its files hold no byte"},
        RefusalCase{"NameWithALineBreak",
                    [](const TempFolder& d) {
                      Base(d);
                      // A CR inside a name would end its list line early.
                      d.Write("tree/d/a\rb", "x");
                    },
                    "control character"},
        RefusalCase{"LinkOutOfTheFolder",
                    [](const TempFolder& d) {
                      Base(d);
                      d.Write("outside.txt", "secret");
                      // An absolute link to a real file outside the tree is refused, even though
                      // its target exists and is readable.
                      fs::create_symlink(d.Path() / "outside.txt", d.Path() / "tree/d/leak");
                    },
                    "leak: symbolic link leads out of the folder"},
        RefusalCase{"RelativeLinkOutOfTheFolder",
                    [](const TempFolder& d) {
                      Base(d);
                      // From tree/d, "../../outside" points above the tree to a path that does not
                      // exist. The message is "leads out", not "cannot be followed", so the check
                      // for leaving the folder is made before any check that the target exists.
                      fs::create_symlink("../../outside", d.Path() / "tree/d/up");
                    },
                    "up: symbolic link leads out of the folder"},
        RefusalCase{"LinkLoop",
                    [](const TempFolder& d) {
                      Base(d);
                      // A link to itself. The message carries the system's error text for the
                      // failed resolution.
                      fs::create_symlink("loop", d.Path() / "tree/d/loop");
                    },
                    "loop: symbolic link cannot be followed: Too many levels of symbolic links"},
        RefusalCase{"DanglingLink",
                    [](const TempFolder& d) {
                      Base(d);
                      fs::create_symlink("nowhere", d.Path() / "tree/d/gone");
                    },
                    "gone: symbolic link cannot be followed: No such file or directory"},
        RefusalCase{"LinkToAFolder",
                    [](const TempFolder& d) {
                      Base(d);
                      fs::create_directories(d.Path() / "tree/e");
                      // The target tree/e lies inside the tree, yet the link is still refused:
                      // links to folders are never followed.
                      fs::create_directory_symlink("../e", d.Path() / "tree/d/loop");
                    },
                    "loop: symbolic link to a folder"},
        RefusalCase{"Fifo",
                    [](const TempFolder& d) {
                      Base(d);
                      // An ASSERT inside the lambda returns only from the lambda, so a failed
                      // mkfifo ends the setup but not the test.
                      ASSERT_EQ(::mkfifo((d.Path() / "tree/d/pipe").c_str(), 0600), 0);
                    },
                    "pipe: not a regular file or folder"},
        RefusalCase{"LargerThanTheFileSystem",
                    [](const TempFolder& d) {
                      Base(d);
                      d.Write("tree/d/big", "");
                      // Resized, so the file is sparse and costs no disk. With Base's one byte the
                      // total is FS_IMAGE_LIMIT + 1.
                      fs::resize_file(d.Path() / "tree/d/big", FS_IMAGE_LIMIT);
                    },
                    "more than 14680064 bytes"},
        RefusalCase{"NoFolder", [](const TempFolder& d) { d.Write("tree/f", "x"); },
                    "holds no folder"},
        RefusalCase{"NoFile",
                    [](const TempFolder& d) { fs::create_directories(d.Path() / "tree/d"); },
                    "holds no file"},
        RefusalCase{"VersionOver16Characters", Base, "--version \"0123456789ABCDEFG\"",
                    [](PackOptions& o) { o.version = "0123456789ABCDEFG"; }},
        RefusalCase{"VersionWithALineBreak", Base, "printable ASCII",
                    [](PackOptions& o) { o.version = "V1\r\n"; }},
        RefusalCase{"ReleaseOver12Characters", Base, "--release \"0123456789ABC\"",
                    [](PackOptions& o) { o.release = "0123456789ABC"; }},
        RefusalCase{"UnknownCodePage", Base, "unknown code page NOPE",
                    [](PackOptions& o) { o.codePage = "NOPE"; }},
        RefusalCase{"ImageInsideTheFolder", Base, "lies inside the folder being packed",
                    [](PackOptions&) {}, "tree/d/fs.hvz"},
        RefusalCase{"ImageNotNamedHvz", Base, "must end in .hvz", [](PackOptions&) {},
                    "out/fs.img"}),
    [](const auto& row) { return std::string(row.param.name); });

// Pads with blanks to the given width and gives nullopt when the text does not fit or is not plain
// ASCII.
TEST(PadVersion, PadsWithBlanksAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(PadVersion("", 12), std::string(12, ' '));
  EXPECT_EQ(PadVersion("0123456789AB", 12), "0123456789AB");
  EXPECT_EQ(PadVersion("0123456789ABC", 12), std::nullopt);
  // Only 5 bytes, which is within the width, but still refused because of the non-ASCII letter.
  EXPECT_EQ(PadVersion("caf\xC3\xA9", 12), std::nullopt);
}

}  // namespace
}  // namespace qnv
