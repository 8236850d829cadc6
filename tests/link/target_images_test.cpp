/*
 * Checks that the six embedded loader images agree with the kTargetImageFacts table and with
 * LoaderImageLayouts(). The three tables are paired by index, so their order must match. Where a
 * fact marks a header, the test also reads it from the image bytes. Two further groups of tests
 * cover the lookup from a driver-kind code to its image and from a flash-type byte to its table
 * row.
 */
#include "link/target_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/loader_download.h"
#include "link/target_image_table.h"

namespace qnv {
namespace {

// Reads the four bytes at offset, most significant first. The caller must keep offset + 4 within
// the image; the test checks Length() before it calls this.
uint32_t BigEndianAt(const LoaderImage& image, size_t offset) {
  const uint8_t* p = image.Data() + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The facts come from link/images/target_images.cmake; the embedded bytes and
// the layouts the program checks must both follow them.
TEST(TargetImages, LengthsAndHeadersAreThoseThePhoneExpects) {
  // The order must match kTargetImageFacts and LoaderImageLayouts(), because the loop below pairs
  // all three by index.
  const LoaderImage* const images[] = {&UsbFlashLoaderImage, &NorDriverImage,  &NandDriverImage,
                                       &PrebootImage,        &BootloaderImage, &SpeedStageImage};
  ASSERT_EQ(std::size(kTargetImageFacts), std::size(images));
  ASSERT_EQ(LoaderImageLayouts().size(), std::size(kTargetImageFacts));
  for (size_t i = 0; i < std::size(kTargetImageFacts); ++i) {
    const TargetImageFacts& e = kTargetImageFacts[i];
    const LoaderImage* image = images[i];
    SCOPED_TRACE(e.symbol);
    EXPECT_STREQ(image->fileName, e.fileName);
    const LoaderImageLayout& layout = LoaderImageLayouts()[i];
    EXPECT_EQ(layout.image, image);
    EXPECT_EQ(layout.length, e.length);
    EXPECT_EQ(layout.hasHeader, e.hasHeader);
    EXPECT_EQ(layout.loadAddress, e.loadAddress);
    // This is an ASSERT so that a short image stops the case before the header reads below.
    ASSERT_EQ(image->Length(), e.length);
    if (e.hasHeader) {
      EXPECT_EQ(BigEndianAt(*image, 0), e.loadAddress);
      // The second header word counts the bytes after the 8-byte header. For example, a length of
      // 0x1008 must give 0x1000.
      EXPECT_EQ(BigEndianAt(*image, 4), e.length - 8);
    }
  }
}

TEST(TargetImages, DriverKindsSelectTheirImages) {
  EXPECT_EQ(LoaderImageOf(LOAD_PREBOOT), &PrebootImage);
  EXPECT_EQ(LoaderImageOf(LOAD_NOR_DRIVER), &NorDriverImage);
  EXPECT_EQ(LoaderImageOf(LOAD_NAND_DRIVER), &NandDriverImage);
  // A code that names no driver kind, and zero, both give no image.
  EXPECT_EQ(LoaderImageOf('#'), nullptr);
  EXPECT_EQ(LoaderImageOf(0), nullptr);
}

// The flash-type table: the byte names the chip and its kind of flash,
// whatever the question asked.
TEST(FlashType, EveryKnownByteNamesItsChipAndItsFlash) {
  struct Row {
    uint8_t code;
    const char* name;
    bool nand;
  };
  const Row rows[] = {
      {0x10, "NRX7731TB 256", false}, {0x11, "NRX7731BB 256", false}, {0x26, "MLC NOR 512", false},
      {0x14, "TR14", true},           {0x24, "TR24", true},           {0x34, "TR34", true},
      {0x55, "NF5616A01B 256", true}, {0x56, "NF1216A02B 512", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FlashType* type = FindFlashType(row.code);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->code, row.code);
    EXPECT_STREQ(type->name, row.name);
    EXPECT_EQ(type->nand, row.nand);
  }
}

TEST(FlashType, UnknownBytesHaveNoRow) {
  // The marker FLASH_TYPE_UNKNOWN is itself absent from the table, like any other byte without a
  // row.
  for (uint8_t code : {uint8_t{0x00}, uint8_t{0x12}, uint8_t{0x25}, FLASH_TYPE_UNKNOWN}) {
    EXPECT_EQ(FindFlashType(code), nullptr) << int{code};
  }
}

}  // namespace
}  // namespace qnv
