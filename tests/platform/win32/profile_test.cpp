/*
 * Tests Profile, the INI settings store, and DefaultProfilePath on Windows. The fixture points
 * %APPDATA% at a fresh temporary folder whose name has non-ASCII letters, so every path goes
 * through Narrow and Widen, and restores the old value after each test. The tests check the
 * default path, round trips of strings and numbers with case-insensitive section and key lookup,
 * and replacing a section. They also check that a read-only file, or a folder in the file's place,
 * is left as it is and that writes to it fail.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/windows_text_win32.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

// Points %APPDATA% at a folder of the test's own, and back afterwards.
class ProfileWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    const wchar_t* saved = _wgetenv(L"APPDATA");
    hadAppData_ = saved != nullptr;
    if (saved) savedAppData_ = saved;
    appData_ = fs::temp_directory_path() /
               (L"qnv-profile-" + std::to_wstring(GetCurrentProcessId()) + L"-\u00e9t\u00e9");
    // Clears leftovers from an earlier run with the same process id before the folder is made.
    fs::remove_all(appData_);
    fs::create_directories(appData_);
    SetAppData(appData_.wstring());
  }
  void TearDown() override {
    // An empty value makes _wputenv_s remove the variable, so an APPDATA that was unset goes back
    // to unset.
    SetAppData(hadAppData_ ? savedAppData_ : L"");
    std::error_code ec;
    fs::remove_all(appData_, ec);
  }
  static void SetAppData(const std::wstring& value) { _wputenv_s(L"APPDATA", value.c_str()); }

  fs::path appData_;
  std::wstring savedAppData_;
  bool hadAppData_ = false;
};

TEST_F(ProfileWin32, LivesInTheToolsFolderUnderApplicationData) {
  const std::string path = DefaultProfilePath("qnvdl");
  EXPECT_EQ(path, Narrow(appData_.wstring()) + "\\qnvdl\\qnvdl.INI");
  // A trailing slash is not doubled; a relative folder is not trusted.
  SetAppData(appData_.wstring() + L"\\");
  EXPECT_EQ(DefaultProfilePath("qnvdl"), path);
  SetAppData(L"relative");
  // rfind(x, 0) tests for a prefix: a relative APPDATA must not lead the path, yet a profile path
  // is still produced.
  EXPECT_NE(DefaultProfilePath("qnvdl").rfind("relative", 0), 0u);
  EXPECT_NE(DefaultProfilePath("qnvdl").find("\\qnvdl\\qnvdl.INI"), std::string::npos);
}

TEST_F(ProfileWin32, ValuesGoRoundTheFileAndItsFolderIsMade) {
  const std::string path = DefaultProfilePath("qnvdl");
  Profile profile(path);
  EXPECT_EQ(profile.GetString("QuokkaDL", "Port", "none"), "none");
  // Reading does not create the folder; the first write below does.
  EXPECT_FALSE(fs::exists(appData_ / L"qnvdl"));
  ASSERT_TRUE(profile.WriteString("QuokkaDL", "Port", "COM5"));
  ASSERT_TRUE(profile.WriteInt("QuokkaDL", "m_nBaudRate", 921600));
  ASSERT_TRUE(profile.WriteString("Names", "Folder", "C:\\d\xC3\xBCmps"));
  // A fresh Profile reads the file again, so these checks see what reached the disk; lower-case
  // section and key names still find the value.
  EXPECT_EQ(Profile(path).GetString("quokkadl", "port", ""), "COM5");
  EXPECT_EQ(Profile(path).GetInt("QuokkaDL", "m_nBaudRate", 0), 921600);
  EXPECT_EQ(Profile(path).GetString("Names", "Folder", ""), "C:\\d\xC3\xBCmps");  // UTF-8 kept
  ASSERT_TRUE(profile.ReplaceSection("Names", {{"Other", "1"}}));
  EXPECT_EQ(Profile(path).GetSection("Names"),
            (std::map<std::string, std::string>{{"Other", "1"}}));
  // Only the settings file and its lock file: no work file stays behind.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(appData_ / L"qnvdl")) {
    ++entries;
    EXPECT_TRUE(entry.path().filename() == L"qnvdl.INI" ||
                entry.path().filename() == L"qnvdl.INI.lock")
        << entry.path().string();
  }
  EXPECT_EQ(entries, 2u);
}

TEST_F(ProfileWin32, ReadOnlyFileOrFolderStaysAsItIs) {
  const std::string path = DefaultProfilePath("qnvdl");
  Profile profile(path);
  ASSERT_TRUE(profile.WriteInt("QuokkaDL", "m_nBaudRate", 1));
  const std::wstring wide = Widen(path);
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  testing::internal::CaptureStderr();
  // The refused write reports on stderr with the words read-only, and the 1 already on disk stays.
  EXPECT_FALSE(profile.WriteInt("QuokkaDL", "m_nBaudRate", 2));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("read-only"), std::string::npos);
  EXPECT_EQ(Profile(path).GetInt("QuokkaDL", "m_nBaudRate", -1), 1);
  // Clears read-only again so TearDown's remove_all can delete the file.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);

  // A folder in the file's place is neither read nor replaced.
  const fs::path folder = appData_ / L"qnvdl" / L"other.INI";
  fs::create_directories(folder);
  Profile blocked(Narrow(folder.wstring()));
  EXPECT_EQ(blocked.GetInt("QuokkaDL", "m_nBaudRate", -1), -1);
  EXPECT_FALSE(blocked.WriteInt("QuokkaDL", "m_nBaudRate", 2));
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace qnv::platform
