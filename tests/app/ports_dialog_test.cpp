// The port map in the window: the COM box names mapped devices, "Ports..."
// edits the map, and a port that did not open says what to do in the log.
#include "app/ports_dialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <fstream>

#include "platform/port_names.h"
#include "platform/profile.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

// Fixture over the window tests. It saves the process-wide port map before each test and restores
// it after, since opening the window and accepting the Ports dialog both install a new map.
class PortsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    savedMap_ = platform::CurrentPortMap();
  }
  void TearDown() override {
    WindowTest::TearDown();
    platform::SetPortMap(savedMap_);
  }

  // Builds a new Profile over the same settings file the window uses, on each call.
  platform::Profile Store() { return platform::Profile(SettingsPath()); }
  QComboBox* ComBox() { return qobject_cast<QComboBox*>(W(ctl::COM_BOX)); }
  // Map table cells hold combo boxes: column 0 the COM name, column 1 the device. qobject_cast
  // yields null if the cell holds no combo box.
  static QComboBox* Cell(PortsDialog& dialog, int row, int column) {
    return qobject_cast<QComboBox*>(dialog.Table()->cellWidget(row, column));
  }
  static QPushButton* Button(PortsDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
  }

  platform::PortMap savedMap_;
};

// COM3 maps to a live pseudo-terminal, and com5, stored in lower case, maps to a device that does
// not exist. Mapped entries read "name  (device, state)" and unmapped ones keep the bare name.
// UsbPort=2 selects index 2, which is COM3, since index n is COM(n+1).
TEST_F(PortsWindowTest, ComBoxShowsTheDeviceOfEachMappedName) {
  qnv::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  Store().ReplaceSection("Ports", {{"COM3", pty.SlavePath()}, {"com5", "/dev/ttyUSB97"}});
  Store().WriteInt("QuokkaDL", "UsbPort", 2);
  Open();
  EXPECT_EQ(ComBox()->itemText(0), "COM1");
  EXPECT_EQ(ComBox()->itemText(2).toStdString(),
            "COM3  (" + pty.SlavePath() + ", pseudo-terminal)");
  EXPECT_EQ(ComBox()->itemText(4), "COM5  (/dev/ttyUSB97, not present)");
  // Index 49 reads COM50, so the list keeps at least fifty entries however few names are mapped.
  EXPECT_EQ(ComBox()->itemText(49), "COM50");
  // The choice is still the index, and it still reaches the link as COM3.
  EXPECT_EQ(ComBox()->currentIndex(), 2);
  EXPECT_EQ(Dlg().Context().comPortIndex, 2);
  EXPECT_EQ(platform::ResolvePortName("COM3"), pty.SlavePath());
  // The tooltip carries the selected entry's full text, device included.
  EXPECT_EQ(ComBox()->toolTip(), ComBox()->itemText(2));
}

// Remove a row, add one, OK: the file's section, the process's map and the
// COM box all follow; the stored COM choice stays as it was.
TEST_F(PortsWindowTest, OkStoresTheEditedMapAndAppliesIt) {
  Store().ReplaceSection("Ports", {{"COM3", "/dev/ttyUSB97"}, {"COM5", "/dev/ttyUSB98"}});
  Store().WriteInt("QuokkaDL", "UsbPort", 4);
  Open();
  bool shown = false;
  Dlg().portsDialogShown = [&](PortsDialog& dialog) {
    shown = true;
    ASSERT_EQ(dialog.Table()->rowCount(), 2);
    EXPECT_EQ(Cell(dialog, 0, 0)->currentText(), "COM3");
    EXPECT_EQ(Cell(dialog, 0, 1)->currentText(), "/dev/ttyUSB97");
    EXPECT_EQ(dialog.Table()->item(0, 2)->text(), "not present");
    EXPECT_EQ(Cell(dialog, 1, 0)->currentText(), "COM5");

    // Making row 1 current means "remove" drops COM5 and leaves COM3 as row 0.
    dialog.Table()->setCurrentCell(1, 1);
    Button(dialog, "remove")->click();
    Button(dialog, "add")->click();
    ASSERT_EQ(dialog.Table()->rowCount(), 2);
    // "add" proposes the first unused name; COM1 is free because only COM3 remains.
    EXPECT_EQ(Cell(dialog, 1, 0)->currentText(), "COM1");  // the first free name
    Cell(dialog, 1, 0)->setCurrentText("COM7");
    Cell(dialog, 1, 1)->setCurrentText("/dev/pts/77");
    dialog.accept();
  };
  // Clicking Ports runs portsDialogShown with the open dialog, so the edits happen while it is up;
  // shown proves the hook ran.
  qobject_cast<QPushButton*>(W(ctl::PORTS))->click();
  ASSERT_TRUE(shown);

  const std::map<std::string, std::string> expected = {{"COM3", "/dev/ttyUSB97"},
                                                       {"COM7", "/dev/pts/77"}};
  EXPECT_EQ(Store().GetSection("Ports"), expected);
  std::ifstream in(SettingsPath());
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Checks the raw file text as well: one key per line, in name order, under the section.
  EXPECT_NE(file.find("COM3=/dev/ttyUSB97\nCOM7=/dev/pts/77\n"), std::string::npos) << file;
  EXPECT_EQ(platform::CurrentPortMap(), expected);
  // COM5 lost its mapping and shows its bare name. The selection stays at index 4 and UsbPort
  // stays 4, although that entry no longer names a device.
  EXPECT_EQ(ComBox()->itemText(4), "COM5");
  EXPECT_EQ(ComBox()->itemText(6), "COM7  (/dev/pts/77, pseudo-terminal)");
  EXPECT_EQ(ComBox()->currentIndex(), 4);
  EXPECT_EQ(Store().GetInt("QuokkaDL", "UsbPort", -1), 4);
}

TEST_F(PortsWindowTest, ANameGivenTwiceKeepsTheDialogOpenAndCancelChangesNothing) {
  Store().ReplaceSection("Ports", {{"COM3", "/dev/ttyUSB97"}});
  Open();
  bool shown = false;
  Dlg().portsDialogShown = [&](PortsDialog& dialog) {
    shown = true;
    dialog.AddRow("COM3", "/dev/ttyUSB1");
    dialog.accept();
    // A name given twice makes accept() refuse: the dialog stays visible and shows the error
    // instead of closing.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ErrorText(), "COM3 is given twice; keep one row.");
    // A row without a device is simply left out.
    dialog.Table()->setCurrentCell(1, 0);
    // Row 1 is the duplicate COM3 just added, so removing it leaves one row per name again.
    dialog.RemoveCurrentRow();
    dialog.AddRow("COM9", "");
    // COM9 has no device, so Map() leaves it out and only the original COM3 row counts.
    EXPECT_EQ(dialog.Map(), (platform::PortMap{{"COM3", "/dev/ttyUSB97"}}));
    // reject() discards every edit; the file must still hold the single original entry.
    dialog.reject();
  };
  qobject_cast<QPushButton*>(W(ctl::PORTS))->click();
  ASSERT_TRUE(shown);
  EXPECT_EQ(Store().GetSection("Ports"),
            (std::map<std::string, std::string>{{"COM3", "/dev/ttyUSB97"}}));
}

TEST_F(PortsWindowTest, PortOpenHintGoesIntoTheLogOnLinesOfItsOwn) {
  Open();
  // The failed-open line as the port step writes it, with FAIL ending the text and no newline
  // after it.
  Dlg().AppendLogColor("\n    Open Comport\t\t\t\t> > > ", LOG_RED);
  Dlg().AppendLogColor("FAIL", LOG_RED);
  Dlg().ShowPortOpenHint("first line\nsecond line");
  ASSERT_TRUE(PumpUntil([&] { return LogText().contains(QStringLiteral("second line")); }));
  // The hint starts on a fresh line after FAIL, and each of its lines is indented six spaces.
  EXPECT_TRUE(LogText().contains(QStringLiteral("FAIL\n      first line\n      second line")))
      << LogText().toStdString();
}

}  // namespace
}  // namespace qnv::app::test
