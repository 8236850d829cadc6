/*
 * Tests RegularFile and its helpers on Windows inside a per-test folder from Win32FolderTest.
 * ProbeRegularFile and RegularFile::Open must give the same FileStatus for each path. Ok comes
 * only for an existing ordinary file within the size limit, and NotRegular for folders, pipes and
 * device names. A second test reads, seeks and measures a file with a non-ASCII name while another
 * writer appends to it.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/windows_text_win32.h"
#include "tests/platform/win32/temp_folder_win32.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

class RegularFileWin32 : public Win32FolderTest {
 protected:
};

TEST_F(RegularFileWin32, RefusesWhatIsNotAFileBeforeReadingIt) {
  Write("image.bin", "0123456789");
  fs::create_directories(dir_ / "folder");
  struct Case {
    std::string path;
    uint64_t limit;
    FileStatus status;
  };
  // The limit is inclusive: the 10-byte file passes with 10 and is TooLarge with 9.
  const Case cases[] = {
      {Path("image.bin"), 10, FileStatus::Ok},
      {Path("image.bin"), 9, FileStatus::TooLarge},
      {Path("absent.bin"), 10, FileStatus::Missing},
      {Path("absent\\image.bin"), 10, FileStatus::Missing},
      {"", 10, FileStatus::Missing},
      {Path("folder"), 10, FileStatus::NotRegular},
      {Path("folder\\"), 10, FileStatus::NotRegular},
      // Devices, by their DOS names in any folder and in the device space:
      // never opened (a serial port's lines would change).
      {"NUL", 10, FileStatus::NotRegular},
      {"CON", 10, FileStatus::NotRegular},
      {Path("nul.txt"), 10, FileStatus::NotRegular},
      {Path("COM1"), 10, FileStatus::NotRegular},
      {"\\\\.\\COM1", 10, FileStatus::NotRegular},
      {"\\\\.\\COM5", 10, FileStatus::NotRegular},
      {"\\\\.\\pipe\\qnv-none", 10, FileStatus::NotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ProbeRegularFile(c.path, c.limit), c.status);
    RegularFile file;
    EXPECT_EQ(file.Open(c.path, c.limit), c.status);
    // A failed Open leaves the object closed, so IsOpen follows the status alone.
    EXPECT_EQ(file.IsOpen(), c.status == FileStatus::Ok);
  }
}

TEST_F(RegularFileWin32, ReadsSeeksAndMeasures) {
  // A name outside ASCII reaches the system as UTF-16.
  const std::string path = Write("\xC3\xA9t\xC3\xA9.bin", "0123456789");
  std::string text;
  ASSERT_EQ(ReadWholeRegularFile(path, 10, text), FileStatus::Ok);
  EXPECT_EQ(text, "0123456789");

  RegularFile file;
  ASSERT_EQ(file.Open(path), FileStatus::Ok);
  EXPECT_EQ(file.Size(), 10u);
  ASSERT_TRUE(file.SeekTo(7));
  uint8_t buffer[8] = {};
  // From offset 7 only 3 of the 10 bytes remain, and ReadUpTo returns that short count instead of
  // failing.
  EXPECT_EQ(file.ReadUpTo(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "789");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);  // the end
  // Others may go on writing the file while it is read.
  std::ofstream(fs::path(Widen(path)), std::ios::binary | std::ios::app) << "ab";
  // CurrentSize asks again and sees the 12 bytes after the append, while Size keeps the 10 it
  // reported before.
  EXPECT_EQ(file.CurrentSize(), 12u);
  EXPECT_EQ(file.Size(), 10u);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // After Close, Read gives -1, unlike the 0 that marks the end of an open file.
  EXPECT_EQ(file.Read(buffer, 1), -1);
}

}  // namespace
}  // namespace qnv::platform
