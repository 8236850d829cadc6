#include "platform/shared_read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/windows_text_win32.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

TEST(SharedReadFileWin32, RefusedWhileAWriterHoldsTheFile) {
  const fs::path dir =
      fs::temp_directory_path() / ("qnv-shared-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  const std::string path = (dir / "image.bin").string();
  std::ofstream(path, std::ios::binary) << "abcdef";
  {
    ExclusiveFileLock writer(path);
    ASSERT_TRUE(writer.Held());
    SharedReadFile reader;
    EXPECT_FALSE(reader.Open(path));
    EXPECT_FALSE(reader.IsOpen());
  }
  // The writer is gone: readers share the file and keep writers out.
  SharedReadFile reader;
  ASSERT_TRUE(reader.Open(path));
  SharedReadFile second;
  EXPECT_TRUE(second.Open(path));
  EXPECT_FALSE(ExclusiveFileLock(path).Held());
  EXPECT_EQ(reader.Size(), 6u);
  uint8_t bytes[6] = {};
  EXPECT_TRUE(reader.ReadExactly(bytes, 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "abcdef");
  EXPECT_FALSE(reader.ReadExactly(bytes, 1));  // past the end
  reader.Close();
  second.Close();
  EXPECT_TRUE(ExclusiveFileLock(path).Held());
  // Missing files and folders are refused as any reader refuses them.
  EXPECT_FALSE(reader.Open((dir / "absent.bin").string()));
  EXPECT_FALSE(reader.Open(dir.string()));
  EXPECT_FALSE(ExclusiveFileLock((dir / "absent.bin").string()).Held());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace qnv::platform
