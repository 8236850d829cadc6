#include "link/target_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/loader_download.h"

namespace qnv {
namespace {

uint32_t BigEndianAt(const LoaderImage& image, size_t offset) {
  const uint8_t* p = image.Data() + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST(TargetImages, LengthsAndHeadersAreThoseThePhoneExpects) {
  struct Expected {
    const LoaderImage* image;
    uint32_t length;
    bool hasHeader;
    uint32_t loadAddress;
  };
  const Expected table[] = {
      {&UsbFlashLoaderImage, 387644, true, 0x06200000},
      {&NorDriverImage, 8512, true, 0x08400800},
      {&NandDriverImage, 333116, true, 0x06100000},
      {&PrebootImage, 2056, true, 0x08400800},
      {&BootloaderImage, 54292, false, 0},
      {&SpeedStageImage, 7076, true, 0x08400800},
  };
  ASSERT_EQ(LoaderImageLayouts().size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    const Expected& e = table[i];
    SCOPED_TRACE(e.image->fileName);
    EXPECT_EQ(LoaderImageLayouts()[i].image, e.image);
    ASSERT_EQ(e.image->Length(), e.length);
    if (e.hasHeader) {
      EXPECT_EQ(BigEndianAt(*e.image, 0), e.loadAddress);
      EXPECT_EQ(BigEndianAt(*e.image, 4), e.length - 8);
    }
  }
}

TEST(TargetImages, DriverKindsSelectTheirImages) {
  EXPECT_EQ(LoaderImageOf(LOAD_PREBOOT), &PrebootImage);
  EXPECT_EQ(LoaderImageOf(LOAD_NOR_DRIVER), &NorDriverImage);
  EXPECT_EQ(LoaderImageOf(LOAD_NAND_DRIVER), &NandDriverImage);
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
  for (uint8_t code : {uint8_t{0x00}, uint8_t{0x12}, uint8_t{0x25}, FLASH_TYPE_UNKNOWN}) {
    EXPECT_EQ(FindFlashType(code), nullptr) << int{code};
  }
}

}  // namespace
}  // namespace qnv
