// The dump area dialogs, the save dialog and the start-address boxes in the
// window, on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "app/dump_area_dialog.h"
#include "app/job_wiring.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

using namespace std::chrono_literals;

// Answers every modal window that comes up: message boxes are noted
// ("caption|text") and closed with OK, anything else goes to `other`.
class ModalAnswerer {
 public:
  // Polls every 5 ms for the active modal window. A message box is noted as caption|text and
  // accepted, any other modal goes to `other`, and nothing is done with it when `other` is empty.
  explicit ModalAnswerer(std::function<void(QWidget*)> other = {}) : other_(std::move(other)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes_.push_back(box->windowTitle() + "|" + box->text());
        box->accept();
      } else if (other_) {
        other_(modal);
      }
    });
    timer_.start();
  }
  // The noted boxes in the order they appeared, for exact list comparisons.
  QStringList boxes_;

 private:
  std::function<void(QWidget*)> other_;
  QTimer timer_;
};

// The dialog's edit box with `id`, or null if that control is not a line edit.
QLineEdit* Box(DumpAreaDialog& d, int id) {
  return qobject_cast<QLineEdit*>(d.Control(id));
}

// The NAND dialog is built without a parent; its radios, erase box and buttons are reached by
// fixed ids.
TEST_F(WindowTest, NandAreaDialogShowsItsTemplate) {
  DumpAreaDialog dialog(DumpKind::Nand);
  EXPECT_EQ(dialog.windowTitle(), "NAND Flash DUMP");
  EXPECT_EQ(dialog.font().family(), "Verdana");
  EXPECT_EQ(dialog.font().pointSize(), 10);
  EXPECT_EQ(dialog.parent(), nullptr);
  struct Radio {
    int id;
    const char* text;
    bool hidden;
  };
  const Radio radios[] = {{1129, "Rsrc1", false},        {1130, "Rsrc2", true},
                          {1131, "FactoryFS", true},     {1132, "Protect Block", true},
                          {1133, "Engineer Area", true}, {1134, "HVZ Full", false}};
  for (const Radio& r : radios) {
    SCOPED_TRACE(r.text);
    auto* radio = qobject_cast<QRadioButton*>(dialog.Control(r.id));
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->text(), r.text);
    EXPECT_EQ(radio->isHidden(), r.hidden);
  }
  auto* erase = qobject_cast<QCheckBox*>(dialog.Control(1137));
  ASSERT_NE(erase, nullptr);
  EXPECT_EQ(erase->text(), "Erase && Initialization");
  EXPECT_TRUE(erase->isEnabled());
  EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(1))->text(), "OK");
  EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(2))->text(), "Cancel");

  // Choosing Rsrc1 fills the from and to boxes. The to text ABffff is read as hex, giving
  // Area().to 0xABFFFF.
  qobject_cast<QRadioButton*>(dialog.Control(1129))->click();
  EXPECT_EQ(Box(dialog, 1135)->text(), "0");
  EXPECT_EQ(Box(dialog, 1136)->text(), "ABffff");  // in that letter case
  erase->click();
  const DumpArea area = dialog.Area();
  EXPECT_EQ(area.from, 0u);
  EXPECT_EQ(area.to, 0xABFFFFu);
  EXPECT_TRUE(area.erase);
}

TEST_F(WindowTest, NorAreaDialogBoxesFollowTheRules) {
  DumpAreaDialog dialog(DumpKind::Nor);
  EXPECT_EQ(dialog.windowTitle(), "NOR Flash DUMP");
  EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(1))->text(), "START");
  EXPECT_FALSE(dialog.Control(1137)->isEnabled());
  EXPECT_TRUE(dialog.Control(1130)->isHidden());
  EXPECT_TRUE(dialog.Control(1131)->isHidden());
  EXPECT_FALSE(dialog.Control(1144)->isHidden());
  EXPECT_EQ(dialog.Area().from, 0u);  // OK at once: 0 to 0
  EXPECT_EQ(dialog.Area().to, 0u);

  // The second box is kept above the first: with 20000 typed in 1145, the FFFF in 1146 is raised
  // to 20001.
  Box(dialog, 1146)->setText("FFFF");
  Box(dialog, 1145)->setText("20000");
  EXPECT_EQ(Box(dialog, 1146)->text(), "20001");
  Box(dialog, 1145)->setText("2000000");
  EXPECT_EQ(Box(dialog, 1145)->text(), "1FFFFFE");

  ModalAnswerer answerer;
  // Text that is not hex clears the box to 0 and raises one WARNING box, which the answerer above
  // notes and closes.
  Box(dialog, 1146)->setText("12G");
  EXPECT_EQ(Box(dialog, 1146)->text(), "0");
  EXPECT_EQ(answerer.boxes_, QStringList{"WARNING|Wrong value"});
  EXPECT_EQ(dialog.Area().to, 0u);
}

TEST_F(WindowTest, StartAddressBoxesBoundWhatIsTyped) {
  Open();
  WireJobs(Dlg());
  auto* nor = qobject_cast<QLineEdit*>(W(ctl::ADDRESS_NOR));
  auto* nand = qobject_cast<QLineEdit*>(W(ctl::ADDRESS_NAND));
  // Typed start addresses are replaced by bounded ones: 1FFFFFF becomes 1FE0000 in the NOR box and
  // 3E60001 becomes 3E40000 in the NAND box, while 3E60000 is kept. The shared manualStartAddress
  // follows whichever box changed last.
  nor->setText("1FFFFFF");
  EXPECT_EQ(nor->text(), "1FE0000");
  EXPECT_EQ(Dlg().Context().manualStartAddress.load(), 0x1FE0000u);
  nand->setText("3E60000");
  EXPECT_EQ(nand->text(), "3E60000");
  EXPECT_EQ(Dlg().Context().manualStartAddress.load(), 0x3E60000u);  // the box changed last
  nand->setText("3E60001");
  EXPECT_EQ(nand->text(), "3E40000");
  // An empty box gives a start address of 0.
  nor->setText("");
  EXPECT_EQ(Dlg().Context().manualStartAddress.load(), 0u);

  ModalAnswerer answerer;
  nand->setText("12G");
  EXPECT_EQ(nand->text(), "0");
  EXPECT_EQ(Dlg().Context().manualStartAddress.load(), 0u);
  EXPECT_EQ(answerer.boxes_, QStringList{"WARNING|Wrong value"});
}

// The dump buttons in a wired window: the dialogs come up from the job and
// their refusals are reported without touching the phone.
class DumpButtonTest : public WindowTest {
 protected:
  // Opens a wired window, presses `button` and waits until the job has ended and no modal window
  // is left; `answer` handles the job's dialogs.
  void PressAndAnswer(int button, std::function<void(QWidget*)> answer) {
    Open();
    WireJobs(Dlg());
    // A port path that cannot exist, so a job that got past its dialogs would fail to open it
    // rather than reach a phone.
    Dlg().Context().portNameOverride = "/dev/qnv-no-such-port";
    Dlg().Context().comPortIndex = 0;
    answerer_ = std::make_unique<ModalAnswerer>(std::move(answer));
    // A disabled button ignores click(), so it is enabled first, whatever state Open left it in.
    qobject_cast<QPushButton*>(W(button))->setEnabled(true);
    qobject_cast<QPushButton*>(W(button))->click();
    ASSERT_TRUE(PumpUntil([this] { return !Dlg().isJobRunning(); }));
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeModalWidget() == nullptr; }));
  }
  // Kept past PressAndAnswer so the tests can read the boxes it noted.
  std::unique_ptr<ModalAnswerer> answerer_;
};

TEST_F(DumpButtonTest, OkWithNothingChosenIsAnInvalidRange) {
  int areaDialogs = 0;
  PressAndAnswer(ctl::NOR_DUMP, [&](QWidget* modal) {
    if (auto* dialog = qobject_cast<DumpAreaDialog*>(modal)) {
      ++areaDialogs;
      // OK pressed with no radio chosen: the job refuses the empty range with an error box and
      // logs nothing.
      qobject_cast<QPushButton*>(dialog->Control(1))->click();
    }
  });
  EXPECT_EQ(areaDialogs, 1);
  EXPECT_EQ(answerer_->boxes_, QStringList{"Error|Dump range invalid"});
  EXPECT_FALSE(LogText().contains("Flash DUMP"));
  EXPECT_FALSE(Dlg().IsBusy());
}

TEST_F(DumpButtonTest, CancelledSaveDialogStartsNothing) {
  QString proposed;
  PressAndAnswer(ctl::NAND_DUMP, [&](QWidget* modal) {
    if (auto* dialog = qobject_cast<DumpAreaDialog*>(modal)) {
      qobject_cast<QRadioButton*>(dialog->Control(1129))->click();
      qobject_cast<QPushButton*>(dialog->Control(1))->click();
    } else if (auto* save = qobject_cast<QFileDialog*>(modal)) {
      proposed = save->selectedFiles().value(0);
      // Rejecting the save dialog must end the job with an error box and no file name shown.
      save->reject();
    }
  });
  // The proposed name carries the range: from 0x0, and one past the last address, 0xABFFFF + 1 =
  // 0xac0000.
  EXPECT_TRUE(proposed.endsWith("nanddump0x0_0xac0000.dmp")) << proposed.toStdString();
  EXPECT_EQ(answerer_->boxes_, QStringList{"Error|File select canceled"});
  EXPECT_FALSE(LogText().contains("Flash DUMP"));
  EXPECT_FALSE(Text(ctl::FILENAME).contains("nanddump"));
  EXPECT_FALSE(Dlg().IsBusy());
}

TEST_F(WindowTest, VerifyChoiceIsOffByDefaultAndKeptInTheSettings) {
  Open();
  auto* verify = qobject_cast<QCheckBox*>(W(ctl::VERIFY_AFTER_WRITE));
  ASSERT_NE(verify, nullptr);
  EXPECT_FALSE(verify->isChecked());
  EXPECT_FALSE(Dlg().Context().verify);
  // Clicking updates the job context at once; Reopen then shows the choice was kept in the
  // settings.
  verify->click();
  EXPECT_TRUE(Dlg().Context().verify);
  Reopen();
  EXPECT_TRUE(qobject_cast<QCheckBox*>(W(ctl::VERIFY_AFTER_WRITE))->isChecked());
  EXPECT_TRUE(Dlg().Context().verify);
}

}  // namespace
}  // namespace qnv::app::test
