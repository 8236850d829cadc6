/*
 * Checks the sample images the tools generate against the rules their download rows enforce.
 * ParseSections reads a sectioned file's headers back, so that each SampleFile's recorded
 * placements can be compared with its actual bytes. Further tests bound sizes and flash addresses,
 * check the entire-flash layout and its split into data and spare parts, and confirm that written
 * files are deterministic and listed in a manifest. The SampleSet fixture checks WriteSampleSet on
 * a fresh folder: it replaces planted links instead of writing through them, and it leaves no
 * dot-named work file behind when it fails.
 */
#include "tools/sample_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "items/download_items.h"
#include "items/file_info.h"
#include "items/image_info.h"
#include "items/unit_counts.h"
#include "link/section_image.h"
#include "tools/sample_set.h"

namespace qnv::samples {
namespace {

// Sections as the phone's NOR download reads them.
std::vector<Placement> ParseSections(const std::vector<uint8_t>& bytes) {
  // Each section is a header of SECTION_HEADER_SIZE bytes followed by h.length data bytes. The
  // placement's fileOffset points past the header, at the data. The loop stops once a full header
  // no longer fits, and the EXPECT then catches stray bytes at the end or a length running past
  // it.
  std::vector<Placement> sections;
  size_t offset = 0;
  while (offset + SECTION_HEADER_SIZE <= bytes.size()) {
    const SectionHeader h = DecodeSectionHeader(bytes.data() + offset);
    offset += SECTION_HEADER_SIZE;
    sections.push_back({offset, h.address, h.length});
    offset += h.length;
  }
  EXPECT_EQ(offset, bytes.size()) << "the last section must end with the file";
  return sections;
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void ExpectSamePlacements(const std::vector<Placement>& a, const std::vector<Placement>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].fileOffset, b[i].fileOffset) << i;
    EXPECT_EQ(a[i].flashAddress, b[i].flashAddress) << i;
    EXPECT_EQ(a[i].length, b[i].length) << i;
  }
}

TEST(SampleImages, ImageSetSectionsAndBuildInformation) {
  const SampleFile f = ImageSetSample();
  const auto sections = ParseSections(f.bytes);
  ExpectSamePlacements(sections, f.placements);
  EXPECT_GE(sections.size(), 3u);
  // The DOWNLOAD check of the image-set row, and every section inside NOR.
  EXPECT_GT(f.bytes.size(), 0u);
  EXPECT_LE(f.bytes.size(), 0x1E8FFFFu);
  EXPECT_EQ(sections.front().flashAddress, ItemInfo(ItemKey::ImageSet).address);
  for (const Placement& s : sections) {
    // The address is widened to 64 bits before adding, so the sum cannot wrap.
    EXPECT_LE(uint64_t{s.flashAddress} + s.length, NOR_FLASH_SIZE);
    // Outside the calibration area, which has its own item.
    EXPECT_TRUE(s.flashAddress + s.length <= ItemInfo(ItemKey::Calset).address ||
                s.flashAddress >= 0x1F60000);
  }

  const uint8_t mark[4] = {0xCC, 0xAE, 0xCE, 0xAA};
  // Four fixed bytes at offset 132, then the build information text from offset 136, followed by a
  // zero byte.
  EXPECT_TRUE(std::equal(mark, mark + 4, f.bytes.begin() + 132));
  const std::string text(reinterpret_cast<const char*>(f.bytes.data()) + 136,
                         kBuildInformation.size());
  EXPECT_EQ(text, kBuildInformation);
  EXPECT_EQ(f.bytes[136 + kBuildInformation.size()], 0);
  EXPECT_LT(kBuildInformation.size(), 235u);
}

TEST(SampleImages, CalibrationSetStaysInItsArea) {
  const SampleFile f = CalsetSample();
  const auto sections = ParseSections(f.bytes);
  ExpectSamePlacements(sections, f.placements);
  EXPECT_GE(sections.size(), 2u);
  EXPECT_LE(f.bytes.size(), 0x1FFFFu);
  for (const Placement& s : sections) {
    // Every section lies between Calset's address and 0x1F60000. This is the same range the
    // image-set test keeps its own sections out of.
    EXPECT_GE(s.flashAddress, ItemInfo(ItemKey::Calset).address);
    EXPECT_LE(s.flashAddress + s.length, 0x1F60000u);
  }
}

TEST(SampleImages, PlainImagesPassTheirRowsChecks) {
  const SampleFile rsrc1 = Rsrc1Sample();
  EXPECT_GT(rsrc1.bytes.size(), 0u);
  EXPECT_LT(rsrc1.bytes.size(), 0x900000u);
  EXPECT_EQ(rsrc1.placements.at(0).flashAddress, ItemInfo(ItemKey::Rsrc1).address);

  const SampleFile rsrc2 = Rsrc2Sample();
  EXPECT_GT(rsrc2.bytes.size(), 0u);
  EXPECT_LT(rsrc2.bytes.size(), 0x200000u);
  EXPECT_EQ(rsrc2.placements.at(0).flashAddress, ItemInfo(ItemKey::Rsrc2).address);

  const SampleFile nor = ManualNorSample();
  EXPECT_EQ(nor.item, "nor@0x1800000");
  // NorBlockStart must leave the address unchanged, meaning it already sits on a block boundary.
  EXPECT_EQ(NorBlockStart(kManualNorAddress), kManualNorAddress)
      << "the check would move the address";
  EXPECT_LE(uint64_t{kManualNorAddress} + nor.bytes.size(), 0x1FFFFFFu);

  const SampleFile nand = ManualNandSample();
  EXPECT_EQ(nand.item, "nand@0x1500000");
  EXPECT_EQ(kManualNandAddress % NAND_UNIT, 0u);
  EXPECT_FALSE(kManualNandAddress >= 0x14E0000 && kManualNandAddress <= 0x14FFFFF)
      << "protected area";
  EXPECT_LE(uint64_t{kManualNandAddress} + nand.bytes.size(), 0x2000000u);

  // Different files carry different bytes, so a mix-up shows.
  EXPECT_FALSE(std::equal(rsrc2.bytes.begin(), rsrc2.bytes.end(), rsrc1.bytes.begin()));
}

TEST(SampleImages, EntireFlashHasExactlyTheRequiredLength) {
  const SampleFile f = EntireFlashSample();
  EXPECT_EQ(f.bytes.size(), ENTIRE_FLASH_FILE_SIZE);
  // 329 blocks of 131072 data bytes plus 4096 spare bytes, 135168 bytes each, for 44470272 bytes
  // in total.
  EXPECT_EQ(f.bytes.size(), 329u * (131072u + 4096u));
  // Spare bytes of block 7: erased apart from the block number.
  const size_t spare = 7 * (131072 + 4096) + 131072;
  EXPECT_EQ(f.bytes[spare], 0xFF);
  EXPECT_EQ(f.bytes[spare + 3], 7);
  EXPECT_EQ(f.bytes[spare + 4095], 0xFF);

  // Its two parts for checking a flashed phone: data for NAND from 0x970000,
  // spare bytes from the spare area of erase block 0x970000 / 0x20000 = 75.
  const auto parts = EntireFlashParts(f);
  ASSERT_EQ(parts.size(), 2u);
  // 0x2920000 is 329 * 131072, the data of every block with the spare bytes removed.
  EXPECT_EQ(parts[0].bytes.size(), 0x2920000u);
  EXPECT_EQ(parts[0].placements.at(0).flashAddress, ItemInfo(ItemKey::EntireFlash).address);
  EXPECT_EQ(parts[1].bytes.size(), 329u * 4096u);
  EXPECT_EQ(parts[1].placements.at(0).flashAddress, 75u * 4096u);
  // Block 200 is sampled. Its data in parts[0] starts at 200 * 131072 and must match the file at
  // 200 * 135168. Its spare in parts[1] starts at 200 * 4096 and must match the 4096 bytes after
  // that block's data.
  const size_t block = 200;
  EXPECT_TRUE(std::equal(parts[0].bytes.begin() + block * 131072,
                         parts[0].bytes.begin() + (block + 1) * 131072,
                         f.bytes.begin() + block * 135168));
  EXPECT_TRUE(std::equal(parts[1].bytes.begin() + block * 4096,
                         parts[1].bytes.begin() + (block + 1) * 4096,
                         f.bytes.begin() + block * 135168 + 131072));
}

TEST(SampleImages, WrittenFilesAreDeterministicAndReadableByInfo) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "qnv_samples_written";
  // Old files are removed first, so that only this run's output is checked.
  std::filesystem::remove_all(dir);
  const auto files = AllSamples(false);
  std::string error;
  ASSERT_TRUE(WriteSamples(dir.string(), files, &error)) << error;

  // A second generation must match the first byte for byte.
  const auto again = AllSamples(false);
  ASSERT_EQ(files.size(), again.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].fileName);
    EXPECT_EQ(files[i].bytes, again[i].bytes);
    std::ifstream in(dir / files[i].fileName, std::ios::binary);
    const std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, files[i].bytes);
  }

  // The INFO button's reader finds the build information.
  bool opened = false;
  // opened reports whether the file could be opened. The optional holds the text only when it was
  // found.
  const auto info = ReadBuildInformation((dir / "imgset.img").string(), &opened);
  EXPECT_TRUE(opened);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, kBuildInformation);

  // One manifest line per placement, each naming an existing file.
  std::ifstream manifest(dir / "samples.txt");
  size_t lines = 0;
  size_t expected = 0;
  for (const auto& f : files) expected += f.placements.size();
  // Blank lines and lines starting with '#' are skipped. Every other line must give a file name,
  // flash, offset, address and length, and offset plus length must fit inside the named file.
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, flash, address;
    uint64_t offset = 0, length = 0;
    ASSERT_TRUE(words >> name >> flash >> offset >> address >> length) << line;
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << line;
    EXPECT_LE(offset + length, std::filesystem::file_size(dir / name)) << line;
    ++lines;
  }
  // The count must equal the total placements over all files, so each placement has exactly one
  // line.
  EXPECT_EQ(lines, expected);
  std::filesystem::remove_all(dir);
}

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, work files included.
std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  // directory_iterator lists dot-named files too, so any leftover work file changes the sorted
  // list.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SampleSet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("qnv_sample_set_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SampleSet, WritesTheImagesTheManifestTheTreeAndItsPackedPair) {
  // With default options, six sample files are written. The listing adds the manifest, fs.cfg,
  // fs.hvz and the fs_tree folder.
  const SampleSetResult written = WriteSampleSet(dir_.string(), {});
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.sampleFiles, 6u);
  const std::vector<std::string> expected = {
      "calset.img",      "fs.cfg",         "fs.hvz",    "fs_tree",   "imgset.img",
      "manual_nand.img", "manual_nor.img", "rsrc1.rc1", "rsrc2.rc2", "samples.txt"};
  EXPECT_EQ(NamesIn(dir_), expected);
  for (const SampleFile& f : AllSamples(false)) EXPECT_EQ(FileBytes(dir_ / f.fileName), f.bytes);
  for (const TreeFile& f : FileSystemSampleTree()) {
    // A tree path ending in '/' stands for a folder; every other path must hold exactly the listed
    // bytes.
    if (f.path.back() == '/') {
      EXPECT_TRUE(fs::is_directory(dir_ / "fs_tree" / f.path)) << f.path;
    } else {
      EXPECT_EQ(FileBytes(dir_ / "fs_tree" / f.path), f.bytes) << f.path;
    }
  }
  const std::vector<uint8_t> list = FileBytes(dir_ / "fs.cfg");
  EXPECT_NE(std::string(list.begin(), list.end()).find("SAMPLE-0001"), std::string::npos);
  EXPECT_GT(fs::file_size(dir_ / "fs.hvz"), 0u);

  // Written again over the first set: the same files, no work file left.
  ASSERT_TRUE(WriteSampleSet(dir_.string(), {}).ok);
  EXPECT_EQ(NamesIn(dir_), expected);
}

TEST_F(SampleSet, EntireFlashOnlyWhenAskedAndSplitOnlyWithIt) {
  // Splitting without the entire flash writes neither entire-flash file.
  ASSERT_TRUE(
      WriteSampleSet(dir_.string(), {.withEntireFlash = false, .splitEntireFlash = true}).ok);
  EXPECT_FALSE(fs::exists(dir_ / "entire_flash.dmp"));
  EXPECT_FALSE(fs::exists(dir_ / "entire_flash.data"));

  const SampleSetResult written =
      WriteSampleSet(dir_.string(), {.withEntireFlash = true, .splitEntireFlash = true});
  ASSERT_TRUE(written.ok) << written.error;
  // The six default files plus entire_flash.dmp, .data and .spare.
  EXPECT_EQ(written.sampleFiles, 9u);
  EXPECT_EQ(fs::file_size(dir_ / "entire_flash.dmp"), 44470272u);
  EXPECT_EQ(fs::file_size(dir_ / "entire_flash.data"), 329u * 131072u);
  EXPECT_EQ(fs::file_size(dir_ / "entire_flash.spare"), 329u * 4096u);
}

TEST_F(SampleSet, APlantedLinkIsReplacedNeverWrittenThrough) {
  fs::create_directories(dir_);
  // A sibling of dir_, which TearDown does not remove, so it is removed at the end of the test.
  const fs::path outside = dir_.string() + "_outside";
  std::ofstream(outside) << "not a sample";
  // Links stand in two output places. After the write, the outside file keeps its text and both
  // names are regular files.
  fs::create_symlink(outside, dir_ / "imgset.img");
  fs::create_symlink(outside, dir_ / "samples.txt");

  const SampleSetResult written = WriteSampleSet(dir_.string(), {});
  ASSERT_TRUE(written.ok) << written.error;
  const std::vector<uint8_t> kept = FileBytes(outside);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "not a sample");
  EXPECT_FALSE(fs::is_symlink(dir_ / "imgset.img"));
  EXPECT_EQ(FileBytes(dir_ / "imgset.img"), ImageSetSample().bytes);
  EXPECT_FALSE(fs::is_symlink(dir_ / "samples.txt"));
  fs::remove(outside);
}

TEST_F(SampleSet, AFolderInAFilesPlaceIsNamedAndNothingHalfWrittenStays) {
  // A folder occupies calset.img's place. The write fails, the error names the file, the folder
  // stays, and no dot-named work file is left in dir_.
  fs::create_directories(dir_ / "calset.img");
  const SampleSetResult written = WriteSampleSet(dir_.string(), {});
  EXPECT_FALSE(written.ok);
  EXPECT_NE(written.error.find("calset.img: "), std::string::npos) << written.error;
  EXPECT_TRUE(fs::is_directory(dir_ / "calset.img"));
  for (const std::string& name : NamesIn(dir_)) EXPECT_NE(name[0], '.') << name;
}

}  // namespace
}  // namespace qnv::samples
