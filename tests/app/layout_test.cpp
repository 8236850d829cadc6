/*
 * Checks the main window built from its control template: every numbered control in kControls must
 * be found by its number, have the expected widget class and caption, and start with the listed
 * hidden and disabled state. The other tests check the port and baud lists and the progress bar's
 * range, the window size in dialog units, the order of the rows from top to bottom and left to
 * right, the fonts, and that Enter in a path box accepts the dialog. Each test reaches controls
 * through the WindowTest fixture's Dlg, W and Text. The creation-state test calls only Construct,
 * while the others call Open first.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "app/dialog_units.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

// The widget class a row expects; IsKind turns each value into a qobject_cast check.
enum class Kind { Radio, Push, Edit, Combo, Check, Rich, Progress };

// One template control: its number, its class, its caption, and whether it starts hidden and
// disabled. The two flags are independent: 1071 is both, 1073 is hidden but enabled, and 1118 is
// disabled but shown.
struct ControlRow {
  int id;
  Kind kind;
  // An empty string is still compared, so the radios with "" must show no text; only nullptr skips
  // the check.
  const char* caption;  // nullptr: not compared
  bool hidden;
  bool disabled;
};

// The template's controls with their state at creation.
const ControlRow kControls[] = {
    {1069, Kind::Radio, "", false, false},
    {1070, Kind::Radio, "", false, false},
    {1071, Kind::Radio, "", true, true},
    {1072, Kind::Radio, "", false, false},
    {1075, Kind::Radio, "", false, false},
    {1076, Kind::Radio, "", false, false},
    {1079, Kind::Radio, "", false, false},
    {1102, Kind::Radio, "Radio14", false, false},
    {1073, Kind::Radio, "", true, false},
    {1080, Kind::Radio, "", false, false},
    {1081, Kind::Radio, "", false, false},
    {1, Kind::Push, "&Exit", true, false},
    {1001, Kind::Push, "&Imgset", false, false},
    {1004, Kind::Push, "Calset", false, false},
    {1042, Kind::Push, "Rsrc1", false, false},
    {1043, Kind::Push, "Rsrc2", true, true},
    {1044, Kind::Push, "File System", false, false},
    {1045, Kind::Push, "HVZ Download", true, false},
    {1003, Kind::Push, "Ch. File", false, false},
    {1005, Kind::Push, "Ch. File", false, false},
    {1126, Kind::Push, "INFO", false, false},
    {1134, Kind::Push, "INFO", false, false},
    {1131, Kind::Push, "INFO", false, false},
    {1132, Kind::Push, "INFO", true, true},
    {1133, Kind::Push, "INFO", false, false},
    {1007, Kind::Edit, nullptr, false, false},
    {1010, Kind::Edit, nullptr, false, false},
    {1035, Kind::Edit, nullptr, false, false},
    {1036, Kind::Edit, nullptr, true, true},
    {1037, Kind::Edit, nullptr, false, false},
    {1038, Kind::Edit, nullptr, true, false},
    {1009, Kind::Edit, nullptr, false, false},
    {1014, Kind::Edit, nullptr, false, false},
    {1008, Kind::Edit, nullptr, false, false},
    {1013, Kind::Edit, nullptr, false, false},
    {1021, Kind::Combo, nullptr, false, false},
    {1022, Kind::Combo, nullptr, false, false},
    {1149, Kind::Radio, " by UART", false, false},
    {1150, Kind::Radio, " by USB", false, false},
    {1089, Kind::Push, "&START", false, false},
    {1047, Kind::Push, "&DOWNLOAD", false, false},
    {1090, Kind::Push, "&Cancel", false, false},
    {1092, Kind::Push, "Disconnect", false, false},
    {1125, Kind::Push, "DL. Bootloader", false, false},
    {1129, Kind::Push, "Er. Bootloader", false, false},
    {1060, Kind::Push, "NAND Erase", false, false},
    {1002, Kind::Push, "NOR Dump", false, false},
    {1046, Kind::Push, "NAND Dump", false, false},
    {1130, Kind::Push, "NOR All Sectors Erase", true, true},
    {1061, Kind::Push, "HVZ Format", true, false},
    {1155, Kind::Push, "RKD_Format", true, false},
    {1128, Kind::Push, "Check Bad block ", true, true},
    {1096, Kind::Push, "About", true, false},
    {1097, Kind::Push, "QNV - D583 Downloader", true, false},
    {1127, Kind::Check, "Include Calset Data", false, false},
    {1020, Kind::Check, "Auto All Download", true, false},
    {1120, Kind::Check, "Reboot", true, true},
    {1135, Kind::Check, "Include Bootloader", true, true},
    {1091, Kind::Check, "HW ECC", true, true},
    {1160, Kind::Check, "Verify after write", false, false},
    {1161, Kind::Push, "Ports...", false, false},
    {1065, Kind::Rich, nullptr, false, false},
    {1084, Kind::Progress, nullptr, false, false},
    {1118, Kind::Rich, nullptr, false, true},
    {1119, Kind::Rich, nullptr, false, true},
    {1117, Kind::Rich, nullptr, true, true},
    {1103, Kind::Edit, nullptr, false, false},
    {1104, Kind::Edit, nullptr, false, false},
    {1105, Kind::Edit, nullptr, false, false},
    {1106, Kind::Edit, nullptr, true, true},
    {1012, Kind::Edit, nullptr, true, false},
    {1011, Kind::Edit, nullptr, true, false},
};

// qobject_cast also accepts subclasses, so any derived widget passes. A null widget fails every
// case.
bool IsKind(QWidget* w, Kind kind) {
  switch (kind) {
    case Kind::Radio:
      return qobject_cast<QRadioButton*>(w) != nullptr;
    case Kind::Push:
      return qobject_cast<QPushButton*>(w) != nullptr;
    case Kind::Edit:
      return qobject_cast<QLineEdit*>(w) != nullptr;
    case Kind::Combo:
      return qobject_cast<QComboBox*>(w) != nullptr;
    case Kind::Check:
      return qobject_cast<QCheckBox*>(w) != nullptr;
    case Kind::Rich:
      // Either text widget counts as Rich, because neither class derives from the other.
      return qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    case Kind::Progress:
      return qobject_cast<QProgressBar*>(w) != nullptr;
  }
  // Reached only when kind holds a value outside the enum; it also gives the function a return on
  // every path.
  return false;
}

// Uses Construct rather than Open, so hidden, enabled and caption are read as the template left
// them.
TEST_F(WindowTest, EveryControlExistsWithItsNumberCaptionAndStateAtCreation) {
  Construct();
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.id);
    // The object name is the number in decimal (1069 gives "1069"). The next two checks require
    // the name lookup, W and the id property to agree on the same widget.
    QWidget* w = Dlg().findChild<QWidget*>(QString::number(row.id));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w, W(row.id));
    EXPECT_EQ(w->property(ctl::kIdProperty).toInt(), row.id);
    EXPECT_TRUE(IsKind(w, row.kind));
    if (row.caption) {
      EXPECT_EQ(Text(row.id).toStdString(), row.caption);
    }
    // isHidden reports an explicit hide, so it works before the dialog is shown; isVisible would
    // be false for every control here.
    EXPECT_EQ(w->isHidden(), row.hidden);
    EXPECT_EQ(!w->isEnabled(), row.disabled);
  }
}

TEST_F(WindowTest, ChoiceListsAndProgressBar) {
  Open();
  auto* com = qobject_cast<QComboBox*>(W(ctl::COM_BOX));
  // Fifty ports, COM1 to COM50; only the two ends are checked.
  ASSERT_EQ(com->count(), 50);
  EXPECT_EQ(com->itemText(0), "COM1");
  EXPECT_EQ(com->itemText(49), "COM50");
  auto* baud = qobject_cast<QComboBox*>(W(ctl::BAUD_BOX));
  ASSERT_EQ(baud->count(), 3);
  EXPECT_EQ(baud->itemText(0), "115K");
  EXPECT_EQ(baud->itemText(1), "460K");
  EXPECT_EQ(baud->itemText(2), "921K");
  auto* bar = qobject_cast<QProgressBar*>(W(ctl::PROGRESS));
  EXPECT_EQ(bar->orientation(), Qt::Vertical);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
}

TEST_F(WindowTest, WindowIsTheTemplateSizeWithControlsTopToBottom) {
  Open();
  // Showing the window and running the event loop applies the layout, so the sizes and positions
  // below are real.
  Dlg().show();
  QApplication::processEvents();
  // The template gives 337 by 310 dialog units; DialogUnits converts them to pixels from the
  // dialog's font.
  const DialogUnits du(Dlg().font());
  EXPECT_EQ(Dlg().size(), du.Size(337, 310));

  // Maps each control's origin into dialog coordinates, so controls nested in different parents
  // compare on one axis.
  auto top = [&](int id) { return W(id)->mapTo(&Dlg(), QPoint(0, 0)).y(); };
  auto leftEdge = [&](int id) { return W(id)->mapTo(&Dlg(), QPoint(0, 0)).x(); };
  // Top strip, then the NOR rows, the NAND rows, the file boxes, the log.
  EXPECT_LT(top(ctl::START), top(ctl::DOWNLOAD));
  EXPECT_LT(top(ctl::DOWNLOAD), top(ctl::NOR_DUMP));
  EXPECT_LT(top(ctl::NOR_DUMP), top(ctl::IMGSET));
  EXPECT_LT(top(ctl::IMGSET), top(ctl::CALSET));
  EXPECT_LT(top(ctl::CALSET), top(ctl::NAND_DUMP));
  EXPECT_LT(top(ctl::NAND_DUMP), top(ctl::RSRC1));
  EXPECT_LT(top(ctl::RSRC1), top(ctl::FILESYSTEM));
  EXPECT_LT(top(ctl::FILESYSTEM), top(ctl::RADIO_ALL_NAND));
  EXPECT_LT(top(ctl::RADIO_ALL_NAND), top(ctl::FILENAME));
  EXPECT_LT(top(ctl::FILENAME), top(ctl::LOG));
  // Radio at the left edge, INFO at the right, the bar along the right edge.
  EXPECT_LT(leftEdge(ctl::RADIO_IMGSET), leftEdge(ctl::IMGSET));
  EXPECT_LT(leftEdge(ctl::IMGSET), leftEdge(ctl::PATH_IMGSET));
  EXPECT_LT(leftEdge(ctl::PATH_IMGSET), leftEdge(ctl::INFO_IMGSET));
  EXPECT_LT(leftEdge(ctl::INFO_IMGSET), leftEdge(ctl::PROGRESS));
  EXPECT_EQ(W(ctl::LOG)->height(), du.Y(86));
  // Every visible control lies inside the window.
  for (QWidget* w : Dlg().findChildren<QWidget*>()) {
    // Only shown, numbered controls are checked; children without the id property are skipped.
    if (!w->isVisible() || w->property(ctl::kIdProperty).isNull()) continue;
    // contains needs the whole rectangle inside, so a control that sticks out by one pixel fails.
    const QRect r(w->mapTo(&Dlg(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(Dlg().rect().contains(r)) << w->objectName().toStdString();
  }
}

TEST_F(WindowTest, FontsOfTheFontTable) {
  Open();
  struct Case {
    int id;
    const char* face;
    int pixelHeight;
  };
  // Control faces are given in pixels, while the dialog's own font below is given in points.
  const Case cases[] = {{ctl::D583, "Arial Black", 35},
                        {ctl::START, "Arial", 15},
                        {ctl::TIME_BOX, "Arial", 15},
                        {ctl::IMGSET, "Arial", 14},
                        {ctl::FILESYSTEM, "Arial", 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(W(c.id)->font().family().toStdString(), c.face);
    EXPECT_EQ(W(c.id)->font().pixelSize(), c.pixelHeight);
  }
  EXPECT_EQ(Dlg().font().family(), "Tahoma");
  EXPECT_EQ(Dlg().font().pointSize(), 8);
}

// The path box is focused and the Return key is sent to it synchronously. The dialog must then be
// hidden with the Accepted result.
TEST_F(WindowTest, EnterInAPathBoxClosesTheWindow) {
  Open();
  Dlg().show();
  QApplication::processEvents();
  W(ctl::PATH_IMGSET)->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(W(ctl::PATH_IMGSET), &enter);
  EXPECT_FALSE(Dlg().isVisible());
  EXPECT_EQ(Dlg().result(), QDialog::Accepted);
}

}  // namespace
}  // namespace qnv::app::test
