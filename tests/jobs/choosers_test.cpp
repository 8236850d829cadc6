/*
 * Tests the file choosers. Picking an image set derives its companion calibration, resource and
 * .hvz paths, and picking an .hvz file derives a content-list path. ChooseFile either stores a
 * choice in the job context, the view and the settings, or shows one message that depends on the
 * row. The JobsTest-based tests read what ChooseFile left in ctx_, view_ and settings_, using
 * files the fixture creates under dir_.
 */
#include "items/choosers.h"

#include <gtest/gtest.h>

#include "items/download_items.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

// One chosen image-set path and the four companion paths expected for it.
struct CompanionCase {
  const char* imageSet;
  CompanionPaths expected;
};

// A QM48XA or QM48XB.v2 name yields siblings in the image's own folder, named from the part before
// the first dot: QM48XB.v2.img gives QM48XB.img as the calibration set and QM48XB.rc1, .rc2 and
// .hvz. Any other name, QM48_img included, falls back to fixed paths under a build folder beside
// the image's parent folder, so D:\work\out becomes D:\work\build\nor_param and
// D:\work\build\nand_img.
TEST(ImageSetCompanions, BuildPathsOrSiblingsByName) {
  const CompanionCase cases[] = {
      {"D:\\work\\out\\QM48_img.img",
       {"D:\\work\\build\\nor_param\\QM48_calset.img", "D:\\work\\build\\nand_img\\QM48XA.rc1",
        "D:\\work\\build\\nand_img\\QM48XA.rc2", "D:\\work\\build\\nand_img\\QM48XA.hvz"}},
      {"D:\\work\\out\\QM48XA.img",
       {"D:\\work\\out\\QM48XA.img", "D:\\work\\out\\QM48XA.rc1", "D:\\work\\out\\QM48XA.rc2",
        "D:\\work\\out\\QM48XA.hvz"}},
      {"D:\\work\\out\\other.img",
       {"D:\\work\\build\\nor_param\\QM48_calset.img", "D:\\work\\build\\nand_img\\QM48XA.rc1",
        "D:\\work\\build\\nand_img\\QM48XA.rc2", "D:\\work\\build\\nand_img\\QM48XA.hvz"}},
      // The same rule with Linux folders.
      {"/home/op/out/QM48XB.v2.img",
       {"/home/op/out/QM48XB.img", "/home/op/out/QM48XB.rc1", "/home/op/out/QM48XB.rc2",
        "/home/op/out/QM48XB.hvz"}},
      {"/home/op/out/phone.img",
       {"/home/op/build/nor_param/QM48_calset.img", "/home/op/build/nand_img/QM48XA.rc1",
        "/home/op/build/nand_img/QM48XA.rc2", "/home/op/build/nand_img/QM48XA.hvz"}},
  };
  // Each companion is compared on its own, with the input path streamed, so a failure names both
  // the case and the field.
  for (const CompanionCase& c : cases) {
    const CompanionPaths got = ImageSetCompanions(c.imageSet);
    EXPECT_EQ(got.calset, c.expected.calset) << c.imageSet;
    EXPECT_EQ(got.rsrc1, c.expected.rsrc1) << c.imageSet;
    EXPECT_EQ(got.rsrc2, c.expected.rsrc2) << c.imageSet;
    EXPECT_EQ(got.hvz, c.expected.hvz) << c.imageSet;
  }
}

// Only the text after the last dot is swapped for cfg. A name with no dot loses the whole name and
// yields just ".cfg".
TEST(ContentListPath, ReplacesTheLastExtension) {
  EXPECT_EQ(ContentListPathFor("/img/phone.hvz"), "/img/phone.cfg");
  EXPECT_EQ(ContentListPathFor("/img/a.b.hvz"), "/img/a.b.cfg");
  EXPECT_EQ(ContentListPathFor("noext"), ".cfg");
}

using Choosers = JobsTest;

// Choosing QM48XA.img in out/ fills the image set and all four companion keys, updates the edit
// boxes for the image set and the file system, and writes each path to the settings.
TEST_F(Choosers, ImageSetFillsItsCompanionsAndTheirKeys) {
  const std::string folder = (dir_ / "out").string();
  std::filesystem::create_directories(folder);
  const std::string path = WriteFile("out/QM48XA.img", {1, 2, 3});
  ChooseFile(ctx_, ChooserRow::ImageSet, path);

  EXPECT_EQ(ctx_.paths[ItemKey::ImageSet], path);
  EXPECT_EQ(view_.ItemPath(ItemKey::ImageSet), path);
  EXPECT_EQ(view_.FieldText(ViewField::FileName), "QM48XA.img");
  EXPECT_EQ(ctx_.paths[ItemKey::Calset], path);  // a QM48 image set is its own calibration set
  EXPECT_EQ(ctx_.paths[ItemKey::Rsrc1], folder + "/QM48XA.rc1");
  EXPECT_EQ(ctx_.paths[ItemKey::Rsrc2], folder + "/QM48XA.rc2");
  EXPECT_EQ(ctx_.paths[ItemKey::FileSystem], folder + "/QM48XA.hvz");
  EXPECT_EQ(view_.ItemPath(ItemKey::FileSystem), folder + "/QM48XA.hvz");
  EXPECT_TRUE(ctx_.populationImagePath.empty());  // the population keeps its own choice

  // Raw settings are keyed as "section/key".
  const auto& raw = settings_.Raw();
  EXPECT_EQ(raw.at("QuokkaDL/m_strImageFileName"), path);
  EXPECT_EQ(raw.at("QuokkaDl/m_strParamDepFileName"), path);
  EXPECT_EQ(raw.at("QuokkaDL/m_strRscrFileName"), folder + "/QM48XA.rc1");
  EXPECT_EQ(raw.at("QuokkaDL/m_strRscr2FileName"), folder + "/QM48XA.rc2");
  EXPECT_EQ(raw.at("QuokkaDL/m_strFactoryFSFileName"), folder + "/QM48XA.hvz");
}

// For each row: the message box expected, the settings key that row stores to, and whether that
// key is still written after the open fails.
struct FailureCase {
  ChooserRow row;
  const char* message;
  const char* key;
  bool keyWritten;
};

// For every row, a nonexistent file gives exactly one message and leaves the path as the chooser's
// next starting point. Only Calset, Rsrc1, Rsrc2, ManualNor and ManualNand still write their
// settings key.
TEST_F(Choosers, UnopenableFileKeepsThePathAndShowsTheRowMessage) {
  const FailureCase cases[] = {
      {ChooserRow::ImageSet, "Image File Size Error", "m_strImageFileName", false},
      {ChooserRow::Calset, "Image File Size Error", "m_strParamDepFileName", true},
      {ChooserRow::Rsrc1, "File open failed", "m_strRscrFileName", true},
      {ChooserRow::Rsrc2, "File open failed", "m_strRscr2FileName", true},
      {ChooserRow::FileSystem, "Fail to open OGM file!", "m_strOgmPath", false},
      {ChooserRow::EntireFlash, "File open failed", "m_strEntireFlashFileName", false},
      {ChooserRow::ManualNor, "Image File Size Error", "m_strManualImage", true},
      {ChooserRow::ManualNand, "Image File Size Error", "m_strManualNandImage", true},
  };
  const std::string missing = Missing("gone.img");
  for (const FailureCase& c : cases) {
    view_.Clear();
    ChooseFile(ctx_, c.row, missing);
    EXPECT_EQ(AppMessages(), (std::vector<std::string>{c.message})) << c.key;
    EXPECT_EQ(ChooserInitialPath(ctx_, c.row), missing) << c.key;  // the member keeps the choice
    EXPECT_EQ(settings_.Has(kSettingsSection, c.key), c.keyWritten) << c.key;
    EXPECT_EQ(view_.Calls().size(), 1u) << c.key;  // no edit box touched
  }
}

// One byte under or over ENTIRE_FLASH_FILE_SIZE is refused with the size message. The path is
// still kept in the context, but nothing is written to the settings. Only the exact size is
// accepted and stored.
TEST_F(Choosers, EntireFlashMustHaveTheExactDumpSize) {
  for (int delta : {-1, 1}) {
    view_.Clear();
    const std::string path = MakeSparseFile("flash" + std::to_string(delta) + ".dmp",
                                            static_cast<uintmax_t>(ENTIRE_FLASH_FILE_SIZE + delta));
    ChooseFile(ctx_, ChooserRow::EntireFlash, path);
    EXPECT_EQ(AppMessages(), (std::vector<std::string>{"File size must be 62.75MB"}));
    EXPECT_EQ(ctx_.paths[ItemKey::EntireFlash], path);
    EXPECT_FALSE(settings_.Has(kSettingsSection, "m_strEntireFlashFileName"));
  }
  view_.Clear();
  const std::string good = MakeSparseFile("flash.dmp", ENTIRE_FLASH_FILE_SIZE);
  ChooseFile(ctx_, ChooserRow::EntireFlash, good);
  EXPECT_TRUE(AppMessages().empty());
  EXPECT_EQ(view_.ItemPath(ItemKey::EntireFlash), good);
  EXPECT_EQ(settings_.GetString(kSettingsSection, "m_strEntireFlashFileName", ""), good);
}

// The file-system row sets the population image and the FileSystem path, and derives the content
// list by ContentListPathFor, so a.b.hvz gives a.b.cfg. The chosen file's folder becomes the
// folder the chooser starts in next time.
TEST_F(Choosers, FileSystemSetsThePopulationPairAndTheHvzPath) {
  const std::string path = MakeFile("a.b.hvz", 10);
  ChooseFile(ctx_, ChooserRow::FileSystem, path);
  EXPECT_EQ(ctx_.populationImagePath, path);
  EXPECT_EQ(ctx_.paths[ItemKey::FileSystem], path);
  EXPECT_EQ(ctx_.contentListPath, (dir_ / "a.b.cfg").string());
  EXPECT_EQ(view_.ItemPath(ItemKey::FileSystem), path);
  EXPECT_EQ(settings_.GetString(kSettingsSection, "m_strOgmPath", ""), path);
  EXPECT_EQ(ChooserInitialFolder(ctx_, ChooserRow::FileSystem), dir_.string());
  EXPECT_TRUE(ChooserRequiresExistingFile(ChooserRow::FileSystem));
  EXPECT_FALSE(ChooserRequiresExistingFile(ChooserRow::Rsrc1));
}

// Each filter is a list of description|pattern pairs, as Windows file dialogs take them, closed by
// a double bar.
TEST(ChooserFilters, OnePerRow) {
  EXPECT_STREQ(ChooserFilter(ChooserRow::ImageSet), "Image File(*.img)|*.img|*.*|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::Calset), "sysparm_dep.img File(*.img)|*.img|*.*|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::Rsrc1), "Rscr.cnt File(*.rc1)|*.rc1|*.*|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::Rsrc2), "Rscr2.cnt File(*.rc2)|*.rc2|*.*|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::FileSystem),
               "HVZ Files (*.hvz)|*.hvz|All Files (*.*)|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::EntireFlash), "*.dmp File(*.dmp)|*.dmp|*.*|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::ManualNor), "?.img File(*.img)|*.img|*.*|*.*||");
  EXPECT_STREQ(ChooserFilter(ChooserRow::ManualNand), "?.img File(*.img)|*.img|*.*|*.*||");
}

}  // namespace
}  // namespace qnv::test
