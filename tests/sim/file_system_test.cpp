// The phone's file system as a folder tree: export and keeping it between runs.
#include "sim/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sim/flash_store.h"

namespace qnv::sim {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder in the temp directory, named by process id and test name so
// concurrent runs and different tests never share one. SetUp removes it first, in case an earlier
// crashed run left files behind, and TearDown removes it again.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qnvsim_fs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads the whole file in binary so bytes such as 0x01 compare exactly. A missing file leaves
  // the stream failed and gives an empty string.
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

TEST_F(FolderTest, ExportWritesTheTreeAndReplacesAnOlderExport) {
  FileSystemModel model;
  model.Format();
  model.directories = {"res", "res/img", "empty"};
  model.files["res/img/a.bin"] = {1, 2, 3};
  model.files["top.txt"] = {'h', 'i'};
  const fs::path out = dir_ / "export";
  std::string error;
  // An empty model is exported first so the folder already holds an earlier export. The stale
  // subfolder added next must be gone after the second export. The entry count below then checks
  // that exporting leaves nothing else beside the export folder.
  ASSERT_TRUE(FileSystemModel().Export(out.string(), &error)) << error;
  fs::create_directories(out / "stale");
  ASSERT_TRUE(model.Export(out.string(), &error)) << error;
  EXPECT_EQ(Contents(out / "res/img/a.bin"), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(Contents(out / "top.txt"), "hi");
  EXPECT_TRUE(fs::is_directory(out / "empty"));
  EXPECT_FALSE(fs::exists(out / "stale"));
  // Nothing beside the export folder.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(FolderTest, ExportNeverEmptiesAFolderItDidNotWrite) {
  FileSystemModel model;
  model.files["a"] = {1};
  std::ofstream(dir_ / "precious.txt") << "keep";
  std::string error;
  // The folder already holds a file that Export did not write, so Export returns false. It then
  // neither removes that file nor writes the model's file "a".
  EXPECT_FALSE(model.Export(dir_.string(), &error));
  EXPECT_EQ(Contents(dir_ / "precious.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(FolderTest, FileSystemAndFlashAreKeptBetweenRuns) {
  FileSystemModel model;
  model.Format();
  model.directories = {"d"};
  model.files["d/x"] = {9, 8, 7};
  model.files["empty"] = {};
  model.announcedChecksum = 0xDEADBEEF;
  FlashStore flash;
  // Three bytes written at 0x1FFFFFE keep only the first two, and the 8-byte read from 0x1FFFFFD
  // comes back as just 3 bytes: erased 0xFF, then 1, 2. Both the write and the read stop at
  // 0x2000000.
  flash.nor.Write(0x1FFFFFE, std::vector<uint8_t>{1, 2, 3});  // clipped at the end of the chip
  flash.nand.Write(0x3FFFF00, std::vector<uint8_t>(0x100, 0x5A));
  flash.spare.Write(4096, std::vector<uint8_t>{0});
  flash.date = "20240229";
  std::string error;
  ASSERT_TRUE(model.Save(dir_.string(), &error)) << error;
  ASSERT_TRUE(flash.Save(dir_.string(), &error)) << error;

  FileSystemModel loaded;
  FlashStore loadedFlash;
  ASSERT_TRUE(loaded.Load(dir_.string(), &error)) << error;
  ASSERT_TRUE(loadedFlash.Load(dir_.string(), &error)) << error;
  EXPECT_TRUE(loaded.formatted);
  EXPECT_EQ(loaded.directories, model.directories);
  EXPECT_EQ(loaded.files, model.files);
  EXPECT_EQ(loaded.announcedChecksum, 0xDEADBEEFu);
  EXPECT_EQ(loadedFlash.nor.Read(0x1FFFFFD, 8), (std::vector<uint8_t>{0xFF, 1, 2}));
  EXPECT_EQ(loadedFlash.nand.Read(0x3FFFF00, 0x100), std::vector<uint8_t>(0x100, 0x5A));
  // Only spare byte 4096 was written, so its neighbour still holds the erased value 0xFF after the
  // round trip.
  EXPECT_EQ(loadedFlash.spare.at(4096), 0);
  EXPECT_EQ(loadedFlash.spare.at(4095), 0xFF);
  EXPECT_EQ(loadedFlash.date, "20240229");
}

TEST_F(FolderTest, FlashFileOfTheWrongSizeIsRefused) {
  // A five-byte nor.bin cannot match the array's size, so Load fails and its error text says so.
  std::ofstream(dir_ / "nor.bin") << "short";
  FlashStore flash;
  std::string error;
  EXPECT_FALSE(flash.Load(dir_.string(), &error));
  EXPECT_NE(error.find("wrong size"), std::string::npos);
}

// The write at 0xFFFE crosses 0x10000. Erase(0xFFFF, 2) then resets only the two bytes on either
// side of that boundary, which held 2 and 3. A read starting at the array's end (0x30000) returns
// nothing.
TEST(FlashArray, EraseAndWriteAcrossPages) {
  FlashArray flash(0x30000);
  flash.Write(0xFFFE, std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(flash.Read(0xFFFD, 6), (std::vector<uint8_t>{0xFF, 1, 2, 3, 4, 0xFF}));
  flash.Erase(0xFFFF, 2);
  EXPECT_EQ(flash.Read(0xFFFD, 6), (std::vector<uint8_t>{0xFF, 1, 0xFF, 0xFF, 4, 0xFF}));
  flash.Erase(0, 0x30000);
  EXPECT_EQ(flash.Read(0xFFFE, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_TRUE(flash.Read(0x30000, 4).empty());
}

}  // namespace
}  // namespace qnv::sim
