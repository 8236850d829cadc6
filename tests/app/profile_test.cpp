/*
 * Tests for Profile, an INI-style settings store. Reads of a missing file or value return the
 * caller's default, and section and key names match without regard to case. Integers parse like
 * decimal text clamped to the int range. A write leaves only the file and a ".lock" beside it,
 * returns false on failure and keeps the old file. Each test works in its own folder under the
 * temporary directory, which SetUp empties and TearDown removes. DefaultProfilePath takes the
 * folder from an absolute XDG_CONFIG_HOME, else from HOME/.config.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keep concurrent test processes and separate tests from sharing a
    // folder.
    dir_ = fs::temp_directory_path() /
           ("profile_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run left behind, so the missing-file cases really start with nothing
    // on disk.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary ofstream is closed at the end of this statement, so the text is complete on
    // disk before the test reads it through a Profile.
    std::ofstream(path) << text;
  }

  fs::path dir_;
};

TEST_F(ProfileTest, MissingFileGivesDefaultsAndIsCreatedOnlyByTheFirstWrite) {
  // The folder does not exist yet either.
  Profile profile(PathOf("conf/qnvdl.INI"));
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UartPort", 7), 7);
  EXPECT_EQ(profile.GetString("QuokkaDL", "m_strImageFileName", "none"), "none");
  EXPECT_TRUE(profile.GetSection("Ports").empty());
  // Reading, even of a whole section, creates neither the file nor its missing "conf" folder.
  EXPECT_FALSE(fs::exists(profile.Path()));

  ASSERT_TRUE(profile.WriteInt("QuokkaDL", "UartPort", 2));
  // The first write creates the missing folder as well as the file.
  EXPECT_TRUE(fs::exists(profile.Path()));
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UartPort", 7), 2);
}

TEST_F(ProfileTest, SectionAndValueNamesIgnoreCase) {
  Profile profile(PathOf("qnvdl.INI"));
  ASSERT_TRUE(profile.WriteString("QuokkaDl", "m_strParamDepFileName", "/img/cal.img"));
  ASSERT_TRUE(profile.WriteString("QuokkaDL", "M_STRPARAMDEPFILENAME", "/img/cal2.img"));
  EXPECT_EQ(profile.GetString("quokkadl", "m_strparamdepfilename", ""), "/img/cal2.img");
  // One section, one value: the second write replaced the first.
  const std::string text = Read(profile.Path());
  EXPECT_EQ(text.find("cal.img"), std::string::npos) << text;
  size_t sections = 0;
  // Counts '[' characters: the two writes spelled the section differently yet must share one
  // header.
  for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) ++sections;
  EXPECT_EQ(sections, 1u) << text;
}

TEST_F(ProfileTest, IntegersReadLikeDecimalText) {
  struct Case {
    const char* stored;
    int expected;
  };
  // Sign and leading digits are read and the rest ignored ("7x" gives 7). Text with no digits, or
  // an empty value, gives 0, not the default 42. Numbers past the int range clamp to 2147483647 or
  // -2147483648.
  const Case cases[] = {{"12", 12},
                        {"-5", -5},
                        {"10001", 10001},
                        {"abc", 0},
                        {"7x", 7},
                        {"", 0},
                        {"+3", 3},
                        {"99999999999", 2147483647},
                        {"-99999999999", -2147483647 - 1}};
  const std::string path = PathOf("ints.INI");
  for (const Case& c : cases) {
    Write(path, std::string("[QuokkaDL]\nvalue=") + c.stored + "\n");
    // A new Profile per case, so each read sees the file just rewritten.
    EXPECT_EQ(Profile(path).GetInt("QuokkaDL", "value", 42), c.expected) << "stored " << c.stored;
  }
}

TEST_F(ProfileTest, WritesKeepOtherValuesAndLeaveNoTemporaryFiles) {
  const std::string path = PathOf("qnvdl.INI");
  Write(path, "[Ports]\nCOM3=/dev/ttyUSB0\n[QuokkaDL]\nUsbPort=4\n");
  Profile profile(path);
  // Twenty rewrites in a row: none of them may leave a temporary file behind, and the [Ports]
  // entry and UsbPort survive each one.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(profile.WriteInt("QuokkaDL", "m_nDownloadNum", i));
  EXPECT_EQ(profile.GetInt("QuokkaDL", "m_nDownloadNum", -1), 19);
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UsbPort", -1), 4);
  // Lower-case "ports" still finds the [Ports] section.
  const auto ports = profile.GetSection("ports");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports.at("COM3"), "/dev/ttyUSB0");
  // The settings file and the writers' lock file beside it, nothing else.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  // The ".lock" file stays after the writes; only these two paths may exist.
  EXPECT_EQ(files, (std::vector<std::string>{path, path + ".lock"}));
}

// The port map is stored as a whole: names the operator removed are gone,
// the other sections stay.
TEST_F(ProfileTest, ReplacedSectionHoldsExactlyTheNewValues) {
  const std::string path = PathOf("qnvdl.INI");
  Write(path, "[Ports]\nCOM3=/dev/ttyUSB0\nCOM4=/dev/pts/2\n[QuokkaDL]\nUsbPort=4\n");
  Profile profile(path);
  ASSERT_TRUE(
      profile.ReplaceSection("ports", {{"COM4", "/dev/ttyACM0"}, {"COM7", "/dev/ttyUSB1"}}));
  EXPECT_EQ(profile.GetSection("Ports"), (std::map<std::string, std::string>{
                                             {"COM4", "/dev/ttyACM0"}, {"COM7", "/dev/ttyUSB1"}}));
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UsbPort", -1), 4);
  EXPECT_NE(Read(path).find("[Ports]\nCOM4=/dev/ttyACM0\nCOM7=/dev/ttyUSB1\n"), std::string::npos)
      << Read(path);

  // Replacing a section with an empty map removes it entirely, header included, while [QuokkaDL]
  // stays.
  ASSERT_TRUE(profile.ReplaceSection("Ports", {}));
  EXPECT_TRUE(profile.GetSection("Ports").empty());
  EXPECT_EQ(Read(path).find("[Ports]"), std::string::npos) << Read(path);
  EXPECT_EQ(profile.GetInt("QuokkaDL", "UsbPort", -1), 4);
}

TEST_F(ProfileTest, AFailedWriteReportsFalseAndKeepsTheOldFile) {
  const std::string path = PathOf("qnvdl.INI");
  Write(path, "[QuokkaDL]\nm_nBaudRate=1\n");
  // A folder where the temporary file would go cannot be written to when it
  // is replaced by a plain file.
  Profile blocked(PathOf("qnvdl.INI/inner.INI"));
  EXPECT_FALSE(blocked.WriteInt("QuokkaDL", "m_nBaudRate", 2));
  // The regular file the blocked write ran into still holds its old value.
  EXPECT_EQ(Profile(path).GetInt("QuokkaDL", "m_nBaudRate", -1), 1);
}

TEST(ProfilePath, ConfigFolderFromTheEnvironment) {
  // Both variables are read first so they can be put back at the end, since setenv changes the
  // environment of the whole test process.
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg = savedXdg ? savedXdg : "";
  const char* savedHome = std::getenv("HOME");
  const std::string home = savedHome ? savedHome : "";

  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(DefaultProfilePath("qnvdl"), "/tmp/xdg/qnvdl.INI");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/operator", 1);
  // A relative XDG_CONFIG_HOME is passed over, and the path is built from HOME/.config instead.
  EXPECT_EQ(DefaultProfilePath("qnvdl"), "/home/operator/.config/qnvdl.INI");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultProfilePath("qnvdl"), "/home/operator/.config/qnvdl.INI");

  if (savedXdg) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (savedHome) ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace qnv::platform
