#include "items/download_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnv::test {
namespace {

// The numbers and keys each item has always had: the DownloadItem code, the
// item-group row and the stored settings (the window keeps the path boxes).
// They are kept byte for byte, whatever the table's layout.
TEST(DownloadItems, EachItemKeepsItsNumbersAndKeys) {
  struct Case {
    ItemKey key;
    int code;
    int choice;
    const char* settingsKey;
    const char* chooserKey;
    const char* word;
    const char* option;
  };
  const Case cases[] = {
      {ItemKey::ImageSet, 16, 5, "m_strImageFileName", "m_strImageFileName", "imgset", "--imgset"},
      {ItemKey::Calset, 17, 6, "m_strParamDepFileName", "m_strParamDepFileName", "calset",
       "--calset"},
      {ItemKey::Rsrc1, 18, 0, "m_strRscrFileName", "m_strRscrFileName", "rsrc1", "--rsrc1"},
      {ItemKey::Rsrc2, 19, 2, "m_strRscr2FileName", "m_strRscr2FileName", "rsrc2", "--rsrc2"},
      {ItemKey::FileSystem, 20, 3, "m_strFactoryFSFileName", "m_strOgmPath", "fs", "--fs"},
      {ItemKey::EntireFlash, 26, 8, "m_strEntireFlashFileName", "m_strEntireFlashFileName",
       "entire", nullptr},
      {ItemKey::ManualNor, 22, 9, "m_strManualImage", "m_strManualImage", "nor", nullptr},
      {ItemKey::ManualNand, 48, 10, "m_strManualNandImage", "m_strManualNandImage", "nand",
       nullptr},
  };
  ASSERT_EQ(std::size(cases), DownloadItems().size());
  for (const Case& c : cases) {
    const DownloadItemInfo& item = ItemInfo(c.key);
    SCOPED_TRACE(c.word);
    EXPECT_EQ(item.key, c.key);
    EXPECT_EQ(item.code, c.code);
    EXPECT_EQ(item.choice, c.choice);
    EXPECT_STREQ(item.settingsKey, c.settingsKey);
    EXPECT_STREQ(ChooserSettingsKey(item), c.chooserKey);
    EXPECT_STREQ(item.commandWord, c.word);
    if (c.option == nullptr) {
      EXPECT_EQ(item.commandOption, nullptr);
    } else {
      EXPECT_STREQ(item.commandOption, c.option);
    }
  }
}

// Every way of naming an item leads back to its own row, and nothing else
// names one.
TEST(DownloadItems, LookupsFindTheRowTheyAreGiven) {
  for (const DownloadItemInfo& item : DownloadItems()) {
    SCOPED_TRACE(item.commandWord);
    EXPECT_EQ(ItemByCode(item.code), &item);
    EXPECT_EQ(ItemByChoice(item.choice), &item);
    EXPECT_EQ(ItemByCommandWord(item.commandWord, false), &item);
    EXPECT_EQ(ItemByCommandWord(InfoWordOf(item), true), HasInfo(item) ? &item : nullptr);
    if (item.commandOption != nullptr) {
      EXPECT_EQ(ItemByCommandOption(item.commandOption), &item);
    }
    for (const FlashRange& area : item.areas) {
      if (area.Empty()) continue;
      EXPECT_EQ(ItemAtArea(item.flash, area.first), &item);
      EXPECT_EQ(ItemAtArea(item.flash, area.last), &item);
      const Flash other = item.flash == Flash::Nor ? Flash::Nand : Flash::Nor;
      EXPECT_NE(ItemAtArea(other, area.first), &item);
    }
  }
  for (int choice : {int{CHOICE_NONE}, int{CHOICE_ALL_NAND}, int{CHOICE_ALL_NOR},
                     int{CHOICE_ALL_NOR_NAND}, 11}) {
    EXPECT_EQ(ItemByChoice(choice), nullptr) << choice;
  }
  for (uint8_t code : {uint8_t{0}, uint8_t{ITEM_ALL_IMAGES}, uint8_t{ITEM_NAND_ERASE},
                       uint8_t{ITEM_NOR_DUMP}, uint8_t{ITEM_NAND_DUMP}}) {
    EXPECT_EQ(ItemByCode(code), nullptr) << int{code};
  }
  EXPECT_EQ(ItemByCommandWord("hvz", false), nullptr);  // the file system's info word only
  EXPECT_EQ(ItemByCommandWord("fs", true), nullptr);
  EXPECT_EQ(ItemByCommandWord("IMGSET", false), nullptr);  // the parser folds case first
  EXPECT_EQ(ItemByCommandOption("--nor"), nullptr);
  EXPECT_EQ(ItemByCommandOption("--imgset=x"), nullptr);
}

// The gaps between the marked areas mark nothing.
TEST(DownloadItems, AddressesOutsideTheAreasBelongToNoItem) {
  const std::pair<Flash, uint32_t> outside[] = {
      {Flash::Nor, 0x0},         {Flash::Nor, 0x1FFFF},   {Flash::Nor, 0x1EB0000},
      {Flash::Nor, 0x1F3FFFF},   {Flash::Nor, 0x1F60000}, {Flash::Nor, 0x1F7FFFF},
      {Flash::Nor, 0x2000000},   {Flash::Nand, 0xDC0000}, {Flash::Nand, 0x14E0000},
      {Flash::Nand, 0xFFFFFFFF},
  };
  for (const auto& [flash, address] : outside) {
    EXPECT_EQ(ItemAtArea(flash, address), nullptr) << std::hex << address;
  }
}

// The rows each whole-phone job writes, as START and the command line's
// check before the phone both take them: the calibration set only when
// asked for, and no rows for a row of the group that writes one item.
TEST(DownloadItems, WholePhoneJobsWriteTheRowsOfTheirChoice) {
  using enum ItemKey;
  struct Case {
    int choice;
    bool withCalset;
    std::vector<ItemKey> rows;
  };
  const Case cases[] = {
      {CHOICE_ALL_NOR, true, {ImageSet, Calset}},
      {CHOICE_ALL_NOR, false, {ImageSet}},
      {CHOICE_ALL_NAND, true, {Rsrc1, FileSystem}},
      {CHOICE_ALL_NOR_NAND, true, {ImageSet, Calset, Rsrc1, FileSystem}},
      {CHOICE_ALL_NOR_NAND, false, {ImageSet, Rsrc1, FileSystem}},
      {CHOICE_NONE, true, {ImageSet, Calset, Rsrc1, Rsrc2, FileSystem}},
      {CHOICE_NONE, false, {ImageSet, Rsrc1, Rsrc2, FileSystem}},
      {ItemInfo(Rsrc2).choice, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholePhoneItems(c.choice, c.withCalset), c.rows)
        << "choice " << c.choice << " calset " << c.withCalset;
  }
}

TEST(DownloadItems, PerItemKeepsOneValuePerKey) {
  PerItem<std::string> paths;
  for (const DownloadItemInfo& item : DownloadItems()) paths[item.key] = item.commandWord;
  for (const DownloadItemInfo& item : DownloadItems()) EXPECT_EQ(paths[item.key], item.commandWord);
  const PerItem<uint32_t> sizes;
  EXPECT_EQ(sizes[ItemKey::ManualNand], 0u);
}

}  // namespace
}  // namespace qnv::test
