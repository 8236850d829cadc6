/*
 * Drives the window's erase, format and boot-loader buttons against a simulated phone reached over
 * UART. A timer-driven DialogAnswerer records each warning dialog's caption, lines and font,
 * accepts or rejects it, and notes message boxes. EraseWindowTest starts the phone before building
 * and wiring the window, points the job context at the phone's port, and stops any running job
 * before teardown. Tests connect through START, then compare the phone's flash, its frame log and
 * the window's log and controls.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/job_wiring.h"
#include "app/warning_dialog.h"
#include "items/download_items.h"
#include "link/section_image.h"
#include "platform/clock.h"
#include "tests/app/window_fixture.h"
#include "tests/e2e/sim_phone.h"

namespace qnv::app::test {
namespace {

using namespace std::chrono_literals;
using qnv::test::SimPhone;

// What a warning dialog showed.
struct ShownWarning {
  QString caption;
  QStringList lines;
  // Family and point size of the last label read; the labels are expected to share them.
  QString font;
  int pointSize = 0;
};

// Answers warnings with `acceptWarnings` and every message box with OK,
// noting what the warnings showed.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(bool acceptWarnings) {
    timer_.setInterval(3);
    QObject::connect(&timer_, &QTimer::timeout, [this, acceptWarnings] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* warning = qobject_cast<WarningDlg*>(modal)) {
        ShownWarning shown{warning->windowTitle(), {}, {}, 0};
        for (QLabel* label : warning->findChildren<QLabel*>()) {
          shown.lines << label->text();
          shown.font = label->font().family();
          shown.pointSize = label->font().pointSize();
        }
        warnings_.push_back(shown);
        // acceptWarnings decides whether each job goes on past its warning.
        acceptWarnings ? warning->accept() : warning->reject();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes_ << box->windowTitle() + "|" + box->text();
        box->accept();
      }
    });
    timer_.start();
  }
  std::vector<ShownWarning> warnings_;
  QStringList boxes_;

 private:
  QTimer timer_;
};

// The window with its jobs wired, on a simulated phone over the UART cable.
class EraseWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform::SetTimeScale(0.05);
    // The phone must be running before its port path is handed to the window below.
    ASSERT_TRUE(phone_.Start());
    Construct();
    WireJobs(Dlg());
    Dlg().OnInitDialog();
    Dlg().show();
    Dlg().Context().portNameOverride = phone_.PortPath();
    // Click asserts the button is enabled, so a window left in the wrong state fails here.
    Click(ctl::BY_UART);
  }
  void TearDown() override {
    // Stops a job still running before the fixture tears the window down, so no worker outlives
    // it.
    if (dlg_ && dlg_->stopRunningJob) dlg_->stopRunningJob();
    WindowTest::TearDown();
  }

  void Click(int id) {
    auto* button = Dlg().ControlAs<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id;
    // click() on a disabled button does nothing, so this assertion turns a wrong state into a
    // clear failure.
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
  }
  bool WaitIdle() {
    return PumpUntil([this] { return !Dlg().JobActive(); });
  }
  void Connect() {
    Click(ctl::START);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(LogText().contains("Available"));
    // The connect job leaves the port closed, and later checks count opens and closes from here.
    ASSERT_TRUE(phone_.WaitUntilClosed());
  }

  SimPhone phone_;
};

TEST_F(EraseWindowTest, CancelInEachWarningSendsNothingAndOpensNoPort) {
  DialogAnswerer answerer(false);
  // The boot-loader notice is offered while the phone is not connected.
  struct Case {
    int button;
    QString caption;
    QStringList lines;
    QString font;
    int pointSize;
  };
  const QStringList eraseLines = {"All NAND flash data are erased.", "Are you sure?"};
  const Case notice = {ctl::DL_BOOTLOADER,
                       "Warning!!!!!!!!!!!!!!!!!!!",
                       {"* NOTICE *", "In case of first access to NOR Flash,",
                        "it is available to download bootloader.", "Are you sure?"},
                       "Tahoma",
                       10};
  const Case afterConnect[] = {
      {ctl::NAND_ERASE, "WARNING!!!!!!!!", eraseLines, "Franklin Gothic Medium", 10},
      {ctl::ER_BOOTLOADER, "WARNING!!!!!!!!", eraseLines, "Franklin Gothic Medium", 10},
      {ctl::NOR_ALL_SECTORS_ERASE, "WARNING!!!!!!!!", eraseLines, "Franklin Gothic Medium", 10},
      {ctl::HVZ_FORMAT, "WARNING!!!", {"HVZ Area will be erased", "Are You SURE?"}, "Tahoma", 9},
      {ctl::RKD_FORMAT, "WARNING!!!", {"RKD Area will be erased", "Are You SURE?"}, "Tahoma", 9},
  };
  // Snapshots of frames received, port opens, log text and warnings asked, compared after the
  // warning is refused.
  auto press = [&](const Case& c, bool connected) {
    SCOPED_TRACE(c.button);
    const size_t received = phone_.Received().size();
    const auto opens = phone_.OpensAndCloses();
    const QString log = LogText();
    const size_t asked = answerer.warnings_.size();
    Click(c.button);
    // The warning comes before the job uses the phone, so refusing it must leave frames, port use
    // and log unchanged.
    ASSERT_TRUE(PumpUntil([&] { return answerer.warnings_.size() > asked; }));
    ASSERT_TRUE(WaitIdle());
    const ShownWarning& shown = answerer.warnings_.back();
    EXPECT_EQ(shown.caption, c.caption);
    EXPECT_EQ(shown.lines, c.lines);
    EXPECT_EQ(shown.font, c.font);
    EXPECT_EQ(shown.pointSize, c.pointSize);
    EXPECT_EQ(LogText(), log);
    EXPECT_FALSE(Dlg().IsBusy());
    // Connected, the window is idle again: the job buttons can be pressed.
    EXPECT_EQ(W(ctl::DOWNLOAD)->isEnabled(), connected);
    // Gives any late frame time to arrive before the counts are compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(phone_.Received().size(), received);
    EXPECT_EQ(phone_.OpensAndCloses(), opens);
  };
  // Only the notice is pressed while disconnected, so its run expects DOWNLOAD disabled; the other
  // five come after Connect.
  press(notice, false);
  Connect();
  for (const Case& c : afterConnect) press(c, true);
  EXPECT_TRUE(answerer.boxes_.isEmpty()) << answerer.boxes_.join("\n").toStdString();
}

TEST_F(EraseWindowTest, EachButtonRunsItsJob) {
  DialogAnswerer answerer(true);
  Connect();
  // Distinct patterns in NOR and NAND show which flash each job erased.
  phone_->WriteNor(0, std::vector<uint8_t>(0x20000, 0x5A));
  phone_->WriteNand(0, std::vector<uint8_t>(0x20000, 0xA5));

  Click(ctl::NAND_ERASE);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(phone_->ReadNand(0, 0x20000) == std::vector<uint8_t>(0x20000, 0xFF));
  EXPECT_TRUE(phone_->ReadNor(0, 0x20000) == std::vector<uint8_t>(0x20000, 0x5A));
  EXPECT_TRUE(answerer.boxes_.contains("NOTICE|All Erase complete"));
  EXPECT_TRUE(W(ctl::DOWNLOAD)->isEnabled());  // idle

  Click(ctl::HVZ_FORMAT);
  ASSERT_TRUE(WaitIdle());
  // The setting gets no answer: the job may end before the phone reads it.
  EXPECT_TRUE(phone_->WaitFor(
      [](const sim::EventLog& log) { return log.Count("frame", "FC_HvzFormatSetting") > 0; },
      30000));
  // The setting frame's arguments are checked exactly, and only one such frame may arrive.
  EXPECT_EQ(phone_->Log().Count("frame", "FC_HvzFormatSetting 0xE00000 0x20000"), 1u);
  EXPECT_TRUE(answerer.boxes_.contains("  NOTICE  |HVZ All Erased. Turn On/Off"));

  Click(ctl::RKD_FORMAT);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(phone_->WaitFor(
      [](const sim::EventLog& log) { return log.Count("frame", "FC_RkdFormatSetting") > 0; },
      30000));
  EXPECT_EQ(phone_->Log().Count("frame", "FC_RkdFormatSetting"), 1u);
  EXPECT_TRUE(answerer.boxes_.contains("  NOTICE  |RKD All Erased. Turn On/Off"));

  // With the NOR driver running "Check Bad block " changes it and gives the
  // window back.
  Dlg().Context().driverState.store(DRIVER_NOR);
  Click(ctl::CHECK_BAD_BLOCK);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(LogText().contains("Reconnecting (Flash Driver Change)"));
  EXPECT_TRUE(W(ctl::DOWNLOAD)->isEnabled());

  Click(ctl::ER_BOOTLOADER);
  ASSERT_TRUE(WaitIdle());
  // The erase and the restart get no answer.
  EXPECT_TRUE(phone_->WaitFor(
      [](const sim::EventLog& log) { return log.Count("frame", "FC_Reboot") > 0; }, 30000));
  // The boot-loader erase clears only the first 0x10000 bytes of NOR; the next 0x10000 keep the
  // 0x5A pattern.
  EXPECT_TRUE(phone_->ReadNor(0, 0x10000) == std::vector<uint8_t>(0x10000, 0xFF));
  EXPECT_TRUE(phone_->ReadNor(0x10000, 0x10000) == std::vector<uint8_t>(0x10000, 0x5A));
  EXPECT_EQ(phone_->Log().Count("frame", "FC_Reboot"), 1u);
  // Two, because the NAND erase showed the same box earlier.
  EXPECT_EQ(answerer.boxes_.count("NOTICE|All Erase complete"), 2);
  EXPECT_FALSE(W(ctl::DOWNLOAD)->isEnabled());  // disconnected
  EXPECT_TRUE(W(ctl::START)->isEnabled());
  // The four are the NAND erase, the HVZ and RKD formats and the boot-loader erase.
  EXPECT_EQ(answerer.warnings_.size(), 4u);  // no warning before "Check Bad block "
}

TEST_F(EraseWindowTest, CancelInTheMiddleOfNorPlusNand) {
  DialogAnswerer answerer(true);
  Connect();
  const QString folder = configDir_.path();
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (folder + "/" + name).toStdString();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  // A section image of one section: the encoded header for address 0x20000 and length 3000, then
  // 3000 bytes of 0x42.
  std::vector<uint8_t> image(SECTION_HEADER_SIZE);
  EncodeSectionHeader({0x20000, 3000}, image.data());
  image.resize(image.size() + 3000, 0x42);
  JobContext& ctx = Dlg().Context();
  Dlg().SetPathBox(ItemKey::ImageSet, write("set.img", image));
  Dlg().SetPathBox(ItemKey::Rsrc1, write("r.rc1", std::vector<uint8_t>(3000, 0x43)));
  // The file system is set straight in the context, as its population image, with its content list
  // below.
  ctx.populationImagePath = ctx.paths[ItemKey::FileSystem] =
      write("fs.hvz", std::vector<uint8_t>(100, 0x44));
  // The press checks the file system's pair before anything is sent.
  const std::string list =
      "HVZVERSION : 0123456789ABCDEF\r\nDIR_NAME : d\r\n"
      "FILE_NAME : d\\f\r\nFILE_SIZE : 100\r\n";
  ctx.contentListPath = write("fs.cfg", std::vector<uint8_t>(list.begin(), list.end()));
  Click(ctl::RADIO_ALL_NOR_NAND);
  Click(ctl::DOWNLOAD);
  // Cancels once the NAND erase step has been logged, so the job is stopped partway through.
  ASSERT_TRUE(PumpUntil([this] { return LogText().contains("NAND Flash all erase"); }));
  Click(ctl::CANCEL);
  const QString log = LogText();
  // The job ends either with its turn-off message or with CANCELED, depending on where Cancel
  // landed.
  EXPECT_TRUE(log.endsWith("Turn Off the target phone!!!!!\n") || log.contains("CANCELED"));
  // Nothing is logged after Cancel, and the port can be opened at once.
  PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(LogText(), log);
  EXPECT_FALSE(Dlg().JobActive());
  EXPECT_TRUE(W(ctl::START)->isEnabled());  // disconnected
  // Opening the port at once shows that the cancelled job released it.
  platform::CancelToken reopenCancel;
  auto link = LinkCreate(phone_.PortPath(), BAUD_115200, reopenCancel);
  EXPECT_TRUE(link != nullptr);
  if (link) LinkRelease(std::move(link));
}

}  // namespace
}  // namespace qnv::app::test
