/*
 * Checks ShowImageInfo row by row. The image-set row looks for a four-byte mark after 132 bytes
 * and shows the text that follows as build information. The Calset, Rsrc, Rsrc2 and FactoryFS rows
 * show the file's size and checksum. Each row puts one box up with its own caption, and the
 * function returns true only when it showed real information.
 */
#include "items/image_info.h"

#include <gtest/gtest.h>

#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

using ImageInfo = JobsTest;

// The mark fills offsets 132 to 135, so the text starts at offset 136; mark false changes only the
// last mark byte, from 0xAA to 0xAB.
std::vector<uint8_t> ImageSetWithMark(const std::string& text, bool mark) {
  std::vector<uint8_t> bytes(132, 0x11);
  if (mark) {
    bytes.insert(bytes.end(), {0xCC, 0xAE, 0xCE, 0xAA});
  } else {
    bytes.insert(bytes.end(), {0xCC, 0xAE, 0xCE, 0xAB});
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST_F(ImageInfo, BuildInformationOfAnImageSet) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string shown;
  };
  // The explicit length 14 keeps the NUL and "tail" in the file; the shown text stops at the NUL.
  std::vector<uint8_t> withNul = ImageSetWithMark(std::string("BUILD 1.2\0tail", 14), true);
  // 300 bytes of text with no NUL; only the first 235 are shown.
  std::vector<uint8_t> longText = ImageSetWithMark(std::string(300, 'x'), true);
  const Case cases[] = {
      {"text up to the NUL", withNul, "BUILD 1.2"},
      {"text at most 235 bytes", longText, std::string(235, 'x')},
      {"text up to the end of the file", ImageSetWithMark("v7", true), "v7"},
      {"wrong mark", ImageSetWithMark("v7", false), "Invalid imgset file"},
      {"shorter than the mark", std::vector<uint8_t>(135, 0xCC), "Invalid imgset file"},
  };
  for (const Case& c : cases) {
    view_.Clear();
    ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", c.bytes);
    // Only valid build text counts as success; both invalid cases return false but still show the
    // "Invalid imgset file" box.
    EXPECT_EQ(ShowImageInfo(ctx_, ItemKey::ImageSet), c.shown != "Invalid imgset file") << c.what;
    ASSERT_EQ(view_.Messages().size(), 1u) << c.what;
    // The false last field means a plain message box, not an app box.
    EXPECT_EQ(view_.Messages()[0], (RecordingView::Message{c.shown, "Build Information", false}))
        << c.what;
  }
}

TEST_F(ImageInfo, SizeAndChecksumOfTheOtherRows) {
  const std::string path = WriteFile("three.bin", {0x01, 0xFF, 0x02});
  const std::pair<ItemKey, const char*> rows[] = {
      {ItemKey::Calset, "Calset Information"},
      {ItemKey::Rsrc1, "Rsrc Information"},
      {ItemKey::Rsrc2, "Rsrc2 Information"},
      {ItemKey::FileSystem, "FactoryFS Information"},
  };
  // The chained assignment points all four rows at the same three-byte file.
  ctx_.paths[ItemKey::Calset] = ctx_.paths[ItemKey::Rsrc1] = ctx_.paths[ItemKey::Rsrc2] =
      ctx_.paths[ItemKey::FileSystem] = path;
  for (const auto& [button, caption] : rows) {
    view_.Clear();
    EXPECT_TRUE(ShowImageInfo(ctx_, button));
    ASSERT_EQ(view_.Messages().size(), 1u) << caption;
    EXPECT_EQ(view_.Messages()[0],
              (RecordingView::Message{"File size : 3 byte\r\nChecksum : 0x102", caption, false}));
  }
}

TEST(SizeAndChecksumTextTest, SizesOfTwoGiBAndMoreAreNotNegative) {
  // 0x80000003 is 2147483651, above the largest signed 32-bit value, so the size must print
  // unsigned; these checksums print in lower case.
  EXPECT_EQ(SizeAndChecksumText({0x80000003u, 0x1234u}),
            "File size : 2147483651 byte\r\nChecksum : 0x1234");
  EXPECT_EQ(SizeAndChecksumText({0xFFFFFFFFu, 0xFFFFFFFFu}),
            "File size : 4294967295 byte\r\nChecksum : 0xffffffff");
}

TEST_F(ImageInfo, EmptyPathAndOpenFailureMessages) {
  struct Case {
    ItemKey key;
    const char* notSelected;
    const char* openError;
  };
  const Case cases[] = {
      {ItemKey::ImageSet, "imgset file not selected", "Image File open Error"},
      {ItemKey::Calset, "Calset file not selected", "Calset File open Error"},
      {ItemKey::Rsrc1, "Rsrc file not selected", "Rsrc File open Error"},
      {ItemKey::Rsrc2, "Rsrc2 file not selected", "Rsrc2 File open Error"},
      {ItemKey::FileSystem, "FactoryFS file not selected", "FactoryFS File open Error"},
  };
  // INFO reads the file its path box names, never the population's image.
  ctx_.populationImagePath = WriteFile("fs.hvz", {0x01, 0x02});
  for (const Case& c : cases) {
    view_.Clear();
    // An empty path gives the "not selected" box; a path to a missing file then gives the "open
    // Error" box. Both are app boxes.
    ctx_.paths[c.key] = "";
    EXPECT_FALSE(ShowImageInfo(ctx_, c.key));
    ctx_.paths[c.key] = Missing("gone.bin");
    EXPECT_FALSE(ShowImageInfo(ctx_, c.key));
    EXPECT_EQ(AppMessages(), (std::vector<std::string>{c.notSelected, c.openError}));
    // Exactly two boxes in total, so no plain message box appeared beside the app boxes.
    EXPECT_EQ(view_.Messages().size(), 2u);
  }
}

TEST_F(ImageInfo, RowsWithoutInfoShowNothing) {
  const std::string path = WriteFile("three.bin", {0x01, 0xFF, 0x02});
  for (ItemKey key : {ItemKey::EntireFlash, ItemKey::ManualNor, ItemKey::ManualNand}) {
    view_.Clear();
    ctx_.paths[key] = path;
    // These rows return false and show no box, even with a readable file in their path.
    EXPECT_FALSE(ShowImageInfo(ctx_, key));
    EXPECT_TRUE(view_.Messages().empty());
  }
}

}  // namespace
}  // namespace qnv::test
