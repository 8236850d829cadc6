#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "items/unit_counts.h"
#include "platform/text_format.h"
#include "presses/erase_operations.h"
#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

// The whole-phone jobs over either cable: the files of every item, a
// population that counts its calls, and the phone's frames.
class WholePhone : public JobsE2e, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    JobsE2e::SetUp();
    usb_ = GetParam();
    sim::SimOptions options;
    options.cable = usb_ ? sim::Cable::Usb : sim::Cable::Uart;
    options.usbAppearMs = 300;
    phone_ = std::make_unique<SimPhone>(options);
    ASSERT_TRUE(phone_->Start());

    ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, img_}}));
    ctx_.paths[ItemKey::Calset] = WriteFile("cal.img", SectionFile({{0x1F40000, cal_}}));
    ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", rsrc1_);
    ctx_.paths[ItemKey::Rsrc2] = WriteFile("r.rc2", rsrc2_);
    ctx_.populationImagePath = ctx_.paths[ItemKey::FileSystem] =
        WriteFile("fs.hvz", Pattern(100, 35));
    ctx_.populateFileSystem = [this](Session&, SerialLink&, const FileSystemFiles&) {
      ++populated_;
      return true;
    };
  }

  SimPhone& Phone() { return *phone_; }

  // The flash holds every file the job wrote.
  void ExpectNor(bool withCalset) {
    EXPECT_TRUE((*phone_)->ReadNor(0x20000, Size(img_)) == img_);
    const auto cal = (*phone_)->ReadNor(0x1F40000, Size(cal_));
    EXPECT_EQ(cal == cal_, withCalset);
  }
  void ExpectNand(bool withRsrc2) {
    EXPECT_TRUE((*phone_)->ReadNand(0x50000, Size(rsrc1_)) == rsrc1_);
    const auto rsrc2 = (*phone_)->ReadNand(0xB10000, Size(rsrc2_));
    if (withRsrc2) {
      EXPECT_TRUE(rsrc2 == rsrc2_);
    } else {
      // Erased by the NAND erase and not written again.
      EXPECT_TRUE(rsrc2 == std::vector<uint8_t>(rsrc2_.size(), 0xFF));
    }
  }
  // The frames that wrote or erased, in order: "NOR 0x20000", "erase",
  // "NAND 0x50000" ...
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const std::string& f : phone_->Events("frame")) {
      if (f.rfind("FC_NorProgram ", 0) == 0) out.push_back("NOR " + Word(f, 1));
      if (f.rfind("FC_NandProgram ", 0) == 0) out.push_back("NAND " + Word(f, 1));
      if (f.rfind("FC_NandEraseAll", 0) == 0) out.push_back("erase");
    }
    return out;
  }
  static std::string Word(const std::string& text, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find(' ', start) + 1;
    return text.substr(start, text.find(' ', start) - start);
  }
  static uint32_t Size(const std::vector<uint8_t>& v) { return static_cast<uint32_t>(v.size()); }

  // Sum of the steps' elapsed-time lines in the log.
  double StepSeconds() const {
    double sum = 0;
    for (const auto& entry : view_.Log()) {
      double s = 0;
      if (std::sscanf(entry.text.c_str(), " ( Elapsed Time : %lfs)", &s) == 1) sum += s;
    }
    return sum;
  }

  bool usb_ = false;
  std::unique_ptr<SimPhone> phone_;
  int populated_ = 0;
  const std::vector<uint8_t> img_ = Pattern(5000, 31);
  const std::vector<uint8_t> cal_ = Pattern(600, 32);
  const std::vector<uint8_t> rsrc1_ = Pattern(3000, 33);
  const std::vector<uint8_t> rsrc2_ = Pattern(2000, 34);
};

// NOR + NAND: image set, calibration set, driver change, NAND erase, Rsrc1,
// file system; never Rsrc2.
TEST_P(WholePhone, NorPlusNandWritesAllButRsrc2) {
  ASSERT_TRUE(Connect(Phone(), usb_, 2));
  Phone()->WriteNand(0xB10000, rsrc2_);
  ctx_.includeCalsetData = 1;
  view_.Clear();
  Phone()->Log().Clear();
  const JobResult result = Download(CHOICE_ALL_NOR_NAND);
  ASSERT_TRUE(result.Succeeded()) << JobStepName(result.failedStep) << "\n" << view_.LogText();

  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"NOR 0x20000", "NOR 0x1F40000", "erase", "NAND 0x50000"}));
  EXPECT_EQ(populated_, 1);
  ExpectNor(true);
  ExpectNand(false);
  // The units of the files, one more with the calibration set.
  const int32_t total = CountNandBlocks(0xCC0000, 100) + CountNandBlocks(0x50000, 3000) +
                        CountNorBlocks(0x20000, 5000) + CountNorBlocks(0x1F40000, 600) + 1;
  EXPECT_EQ(ctx_.progress.unitsTotal.load(), total);
  // Inside the sequence the erase shows no box; the end report comes once.
  EXPECT_EQ(view_.Messages(),
            (std::vector<RecordingView::Message>{{"All Download Finished", "NOTICE", false}}));
  EXPECT_EQ(view_.CountLog("\n  * NAND Flash all erase", LOG_RED), 1u);
  // The NAND erase reloads the NAND driver over the cable.
  EXPECT_EQ(Phone()->Log().Count("image", "NAND driver runs"), usb_ ? 0u : 1u);
  // The NOR areas are marked after each NOR step, after the driver change
  // and after the erase; Rsrc1 after its step. (The blocks mark their own
  // areas too, the calibration set's single block with mark 0.)
  const auto calls = view_.Calls();
  auto count = [&calls](const char* call) { return std::count(calls.begin(), calls.end(), call); };
  EXPECT_EQ(count("markNor/1:1F40000"), 3);
  EXPECT_GE(count("markNor/1:20000"), 3);
  EXPECT_GE(count("markNand/1:50000"), 1);
}

// All NOR with and without the calibration set; without it a missing
// calibration file stops nothing.
TEST_P(WholePhone, AllNorWithAndWithoutCalset) {
  ASSERT_TRUE(Connect(Phone(), usb_, 0));
  for (const bool withCalset : {false, true}) {
    SCOPED_TRACE(withCalset ? "with calset" : "without calset");
    ctx_.includeCalsetData = withCalset ? 1 : 0;
    if (!withCalset) ctx_.paths[ItemKey::Calset] = (dir_ / "missing.img").string();
    if (withCalset)
      ctx_.paths[ItemKey::Calset] = WriteFile("cal.img", SectionFile({{0x1F40000, cal_}}));
    view_.Clear();
    Phone()->Log().Clear();
    ASSERT_TRUE(Download(CHOICE_ALL_NOR).Succeeded()) << view_.LogText();
    ExpectNor(withCalset);
    EXPECT_EQ(Writes().size(), withCalset ? 2u : 1u);
    EXPECT_EQ(ctx_.progress.unitsTotal.load(),
              CountNorBlocks(0x20000, 5000) + (withCalset ? CountNorBlocks(0x1F40000, 600) : 0));
    EXPECT_TRUE(view_.HasLog(
        StrPrintf("\n  * TOTAL Elapsed Time : %5.1fs\n", ctx_.progress.totalElapsedSeconds.load()),
        LOG_RED));
  }
  // Without the option the NOR + NAND row also leaves the missing file out.
  ctx_.includeCalsetData = 0;
  ctx_.paths[ItemKey::Calset] = (dir_ / "missing.img").string();
  view_.Clear();
  EXPECT_TRUE(Download(CHOICE_ALL_NOR_NAND).Succeeded()) << view_.LogText();
}

// START with "Auto All Download" writes everything in order, and its total
// counts the DOWNLOAD job before it.
TEST_P(WholePhone, AutoAllWritesEverythingInOrder) {
  ASSERT_TRUE(Connect(Phone(), usb_, 0));
  const auto earlier = Pattern(4000, 36);
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("early.rc1", earlier);
  ASSERT_TRUE(Download(ItemInfo(ItemKey::Rsrc1).choice).Succeeded());
  const double before = ctx_.progress.totalElapsedSeconds.load();
  ASSERT_GT(before, 0.0);
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", rsrc1_);

  ctx_.autoAllDownload = 1;
  ctx_.includeCalsetData = 1;
  // START catches the boot code again: over USB the operator switches the
  // phone off and on.
  if (usb_) Phone()->PowerCycle();
  view_.Clear();
  Phone()->Log().Clear();
  ASSERT_EQ(StartConnect(ctx_, runner_), PressResult::Started);
  runner_.Wait();
  ASSERT_TRUE(runner_.LastResult().Succeeded()) << view_.LogText();

  EXPECT_EQ(Writes(), (std::vector<std::string>{"NOR 0x20000", "NOR 0x1F40000", "erase",
                                                "NAND 0x50000", "NAND 0xB10000"}));
  EXPECT_EQ(populated_, 1);
  ExpectNor(true);
  ExpectNand(true);
  EXPECT_EQ(ctx_.downloadItem.load(), ITEM_ALL_IMAGES);
  const double total = ctx_.progress.totalElapsedSeconds.load();
  EXPECT_GE(total + 0.05 * 8, before + StepSeconds());
  EXPECT_TRUE(view_.HasLog(StrPrintf("\n  * TOTAL Elapsed Time : %5.1fs\n", total), LOG_RED));
  EXPECT_EQ(view_.Messages().back(),
            (RecordingView::Message{"All Download Finished", "NOTICE", false}));
}

INSTANTIATE_TEST_SUITE_P(Cable, WholePhone, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Usb" : "Uart"; });

// START with "Auto All Download" checks every file first; a missing one
// stops it with its two boxes and the NAND status box.
TEST_F(JobsE2e, AutoAllRefusesAMissingFile) {
  ctx_.portNameOverride = "/dev/null";
  ctx_.cable = Cable::Uart;
  ctx_.autoAllDownload = 1;
  ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", Pattern(100, 1));
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", Pattern(100, 2));
  ctx_.paths[ItemKey::Rsrc2] = (dir_ / "missing.rc2").string();
  EXPECT_EQ(StartConnect(ctx_, runner_), PressResult::Refused);
  EXPECT_EQ(AppMessages(), (std::vector<std::string>{"NAND : Rscr2 file not existed",
                                                     "Verify a path of Rscr2 file"}));
  EXPECT_EQ(view_.StatusBoxes(), (std::vector<std::pair<std::string, StatusBoxStyle>>{
                                     {"  Connect", StatusBoxStyle::NandRed}}));
  EXPECT_EQ(view_.States().back(), "disconnected");
  EXPECT_TRUE(view_.LogText().empty());
}

// A step that fails ends the sequence: nothing after it, no end report,
// the log ends with the failed step's lines.
TEST_F(JobsE2e, FailedStepEndsTheSequence) {
  SimPhone phone;
  phone.Options().faults.failAtBlock = 0;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 0));
  ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, Pattern(3000, 1)}}));
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", Pattern(100, 2));
  ctx_.populationImagePath = ctx_.paths[ItemKey::FileSystem] = WriteFile("fs.hvz", Pattern(100, 3));
  view_.Clear();
  phone->Log().Clear();
  const JobResult result = Download(CHOICE_ALL_NOR_NAND);
  EXPECT_EQ(result.outcome, JobOutcome::Failed);
  EXPECT_EQ(std::string(JobStepName(result.failedStep)), "Imgset Download");
  EXPECT_EQ(phone->Log().Count("frame", "FC_NandEraseAll"), 0u);
  EXPECT_EQ(phone->Log().Count("frame", "FC_Reconnect"), 0u);
  EXPECT_EQ(view_.LogText().find("TOTAL Elapsed Time"), std::string::npos);
  const auto log = view_.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().text.rfind("  ( Elapsed Time :", 0), 0u) << log.back().text;
  for (const auto& m : view_.Messages()) EXPECT_NE(m.text, "All Download Finished");
}

// Cancel in the middle of a sequence: nothing is logged after it and the
// port is free at once.
TEST_F(JobsE2e, CancelInTheMiddleOfASequence) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 0));
  ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, Pattern(3000, 1)}}));
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("r.rc1", Pattern(100, 2));
  ctx_.populationImagePath = ctx_.paths[ItemKey::FileSystem] = WriteFile("fs.hvz", Pattern(100, 3));
  ctx_.downloadChoice = CHOICE_ALL_NOR_NAND;
  ASSERT_EQ(StartDownload(ctx_, runner_), PressResult::Started);
  // Wait for the NAND erase to start, then press Cancel.
  ASSERT_TRUE(view_.WaitFor(
      [](const std::vector<std::string>& calls) {
        return std::find(calls.begin(), calls.end(), "log4:\n  * NAND Flash all erase") !=
               calls.end();
      },
      60000));
  CancelJob(ctx_, runner_);
  EXPECT_FALSE(runner_.IsRunning());
  EXPECT_EQ(runner_.LastResult().outcome, JobOutcome::Cancelled);
  const auto calls = view_.Calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(view_.Calls(), calls);
  EXPECT_EQ(view_.States().back(), "disconnected");
  // The port can be opened again at once.
  platform::CancelToken reopenCancel;
  auto link = LinkCreate(phone.PortPath(), BAUD_115200, reopenCancel);
  EXPECT_TRUE(link != nullptr);
  if (link) LinkRelease(std::move(link));
}

}  // namespace
}  // namespace qnv::test
