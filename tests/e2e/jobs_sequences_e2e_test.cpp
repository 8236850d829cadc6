/*
 * Checks that the all-NOR and all-NAND choices over a USB cable each run as one job, write every
 * image they cover and end with a single "All Download Finished" notice. A second NAND run then
 * makes the file-system population fail. That job must stop at its "HVZ Format & Download" step
 * with RC_ERROR, and no end notice may appear. The session context and the recording view carry
 * over between runs, so the view is cleared before each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

using JobSequences = JobsE2e;

// The all-NOR and all-NAND rows run their items as one job and end with the
// total report; a row whose step fails ends without it.
TEST_F(JobSequences, AllNorThenAllNandOverUsb) {
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 2));

  const auto img = Pattern(4000, 21);
  const auto cal = Pattern(300, 22);
  const auto rsrc1 = Pattern(2500, 23);
  ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, img}}));
  ctx_.paths[ItemKey::Calset] = WriteFile("cal.img", SectionFile({{0x1F40000, cal}}));
  ctx_.includeCalsetData = 1;
  view_.Clear();
  EXPECT_TRUE(Download(CHOICE_ALL_NOR).Succeeded());
  EXPECT_EQ(ctx_.downloadItem.load(), ITEM_ALL_IMAGES);
  EXPECT_TRUE(phone->ReadNor(0x20000, static_cast<uint32_t>(img.size())) == img);
  EXPECT_TRUE(phone->ReadNor(0x1F40000, static_cast<uint32_t>(cal.size())) == cal);
  // Exactly two "Completed" lines are expected, one for each of the two files set up above.
  EXPECT_EQ(view_.CountLog("  Completed", LOG_BLUE), 2u);
  // Steps inside a sequence show no notice of their own.
  EXPECT_EQ(view_.Messages(),
            (std::vector<RecordingView::Message>{{"All Download Finished", "NOTICE", false}}));
  EXPECT_EQ(view_.FieldText(ViewField::UnitCounter), " 2 / 2 ");

  ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", rsrc1);
  ctx_.populationImagePath = ctx_.paths[ItemKey::FileSystem] =
      WriteFile("fs.hvz", Pattern(100, 24));
  int populated = 0;
  ctx_.populateFileSystem = [&](Session&, SerialLink&, const FileSystemFiles&) {
    return ++populated > 0;
  };
  view_.Clear();
  EXPECT_TRUE(Download(CHOICE_ALL_NAND).Succeeded());
  EXPECT_EQ(populated, 1);
  EXPECT_TRUE(phone->ReadNand(0x50000, static_cast<uint32_t>(rsrc1.size())) == rsrc1);
  EXPECT_EQ(view_.Messages(),
            (std::vector<RecordingView::Message>{{"All Download Finished", "NOTICE", false}}));

  // A failing population: no end report.
  ctx_.populateFileSystem = [](Session&, SerialLink&, const FileSystemFiles&) { return false; };
  view_.Clear();
  // This stub returns false, so the job has to report the population step as the one that failed.
  const JobResult failed = Download(CHOICE_ALL_NAND);
  EXPECT_EQ(failed.outcome, JobOutcome::Failed);
  EXPECT_EQ(std::string(JobStepName(failed.failedStep)), "HVZ Format & Download");
  EXPECT_EQ(failed.code, RC_ERROR);
  EXPECT_EQ(AppMessages(), (std::vector<std::string>{"Error flashing image set : Error\n"}));
  for (const auto& m : view_.Messages()) EXPECT_NE(m.text, "All Download Finished");
}

}  // namespace
}  // namespace qnv::test
