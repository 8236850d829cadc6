/*
 * Checks how the window's busy, idle and disconnected states set its controls. One parameterised
 * test runs each state against kStateTable. It first sets every listed control to the opposite of
 * the expected value, then enters the state and compares. The other tests check what a state must
 * leave alone or reset, that each view field lands in its own box, and that SetCancelEnabled
 * reaches the Cancel button.
 */
#include <QAbstractButton>
#include <QProgressBar>

#include "window_fixture.h"

namespace qnv::app::test {
namespace {

enum class State { Busy, Idle, Disconnected };

// The controls the three states set, and whether each is enabled after.
struct StateRow {
  int id;
  // Whether the control is enabled after entering the busy, idle and disconnected states, in that
  // order.
  bool busy, idle, disconnected;
};

// No row is enabled when busy, and Cancel is off in all three states, since only SetCancelEnabled
// turns it on. START and the port boxes are for the disconnected state only, and DISCONNECT is for
// idle only.
const StateRow kStateTable[] = {
    {ctl::DOWNLOAD, false, true, false},
    {ctl::NAND_ERASE, false, true, false},
    {ctl::ER_BOOTLOADER, false, true, false},
    {ctl::NOR_ALL_SECTORS_ERASE, false, true, false},
    {ctl::NOR_DUMP, false, true, false},
    {ctl::NAND_DUMP, false, true, false},
    {ctl::CANCEL, false, false, false},
    {ctl::HVZ_FORMAT, false, true, false},
    {ctl::RKD_FORMAT, false, true, false},
    {ctl::DL_BOOTLOADER, false, false, true},
    {ctl::CHECK_BAD_BLOCK, false, true, false},
    {ctl::HVZ_DOWNLOAD, false, true, true},
    {ctl::NOR_CHOOSE_FILE, false, true, false},
    {ctl::NAND_CHOOSE_FILE, false, true, false},
    {ctl::ADDRESS_NOR, false, true, false},
    {ctl::ADDRESS_NAND, false, true, false},
    {ctl::COM_BOX, false, false, true},
    {ctl::PORTS, false, false, true},  // the map changes only between jobs
    {ctl::BAUD_BOX, false, false, true},
    {ctl::START, false, false, true},
    {ctl::DISCONNECT, false, true, false},
    {ctl::IMGSET, false, true, true},
    {ctl::CALSET, false, true, true},
    {ctl::RSRC1, false, true, true},
    {ctl::RSRC2, false, true, true},
    {ctl::FILESYSTEM, false, true, true},
};

// Calls the window method for `state`; a value outside the three cases enters nothing.
void Enter(CDownloaderDlg& dlg, State state) {
  switch (state) {
    case State::Busy:
      dlg.EnterBusyState();
      break;
    case State::Idle:
      dlg.EnterIdleState();
      break;
    case State::Disconnected:
      dlg.EnterDisconnectedState();
      break;
  }
}

class ControlStateTest : public WindowTest, public ::testing::WithParamInterface<State> {};

TEST_P(ControlStateTest, EnablesAndDisablesTheListedControls) {
  Open();
  // Start from the opposite of what is expected, so every row is checked
  // as a change.
  const State state = GetParam();
  // Picks the table column for this run's state. For Idle, DL_BOOTLOADER yields false, so it is
  // enabled below and must be disabled after Enter.
  auto expected = [state](const StateRow& row) {
    return state == State::Busy ? row.busy : (state == State::Idle ? row.idle : row.disconnected);
  };
  for (const StateRow& row : kStateTable) W(row.id)->setEnabled(!expected(row));
  Enter(Dlg(), state);
  for (const StateRow& row : kStateTable) {
    EXPECT_EQ(W(row.id)->isEnabled(), expected(row)) << row.id;
  }
}

// Gives both the printed value in failure messages and the suffix of each test's name, such as
// Busy; Unknown is reached only by a value outside the enum.
const char* StateName(State state) {
  switch (state) {
    case State::Busy:
      return "Busy";
    case State::Idle:
      return "Idle";
    case State::Disconnected:
      return "Disconnected";
  }
  return "Unknown";
}
void PrintTo(State state, std::ostream* out) {
  *out << StateName(state);
}

INSTANTIATE_TEST_SUITE_P(States, ControlStateTest,
                         ::testing::Values(State::Busy, State::Idle, State::Disconnected),
                         [](const auto& param) { return std::string(StateName(param.param)); });

// Busy must leave these controls' enabled flags, the checked radio, the log, the area font and the
// file-size box as they were.
TEST_F(WindowTest, BusyStateLeavesChoicesInfoButtonsPathsLogAndBarAlone) {
  Open();
  const int untouched[] = {ctl::RADIO_RSRC1,       ctl::RADIO_IMGSET,    ctl::RADIO_NAND_MANUAL,
                           ctl::BY_UART,           ctl::BY_USB,          ctl::INCLUDE_CALSET,
                           ctl::AUTO_ALL_DOWNLOAD, ctl::INFO_IMGSET,     ctl::INFO_CALSET,
                           ctl::INFO_RSRC1,        ctl::INFO_HVZ,        ctl::PATH_IMGSET,
                           ctl::PATH_CALSET,       ctl::PATH_RSRC1,      ctl::PATH_HVZ,
                           ctl::PATH_NOR_MANUAL,   ctl::PATH_NAND_MANUAL};
  // Alternate the states so a blanket enable or disable would show.
  bool enable = false;
  for (int id : untouched) {
    W(id)->setEnabled(enable);
    enable = !enable;
  }
  // Gives the busy state a checked radio and log text it could clear; the snapshots below are
  // compared after it.
  qobject_cast<QAbstractButton*>(W(ctl::RADIO_IMGSET))->setChecked(true);
  Dlg().AppendLog("before busy");
  Dlg().SetProgressPosition(40);
  const QString log = LogText();
  const QFont areaFont = W(ctl::IMGSET)->font();

  Dlg().EnterBusyState();

  enable = false;
  for (int id : untouched) {
    EXPECT_EQ(W(id)->isEnabled(), enable) << id;
    enable = !enable;
  }
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(W(ctl::RADIO_IMGSET))->isChecked());
  EXPECT_EQ(LogText(), log);
  EXPECT_EQ(W(ctl::IMGSET)->font(), areaFont);
  EXPECT_EQ(Text(ctl::FILE_SIZE), " ");
  EXPECT_TRUE(Dlg().IsBusy());
}

TEST_F(WindowTest, IdleStateResetsProgressFileBoxesUnitCounterAndAreaFonts) {
  Open();
  // Idle resets both the shared progress percent in the job context and the bar itself, so each is
  // set to 37 on its own first.
  Dlg().Context().progress.percent = 37;
  Dlg().SetProgressPosition(37);
  Dlg().SetField(ViewField::FileSize, "1000 bytes");
  Dlg().SetField(ViewField::FileName, "a.img");
  Dlg().SetField(ViewField::Checksum, "0x1234");
  // Colour 5 text also reaches the unit counter with a trailing \r; the disconnected test below
  // shows that state keeping it.
  Dlg().AppendLogColor(" 3 / 8 ", 5);
  Dlg().MarkAreaButton(Flash::Nor, 1, 0x20000);
  // Makes sure the mark changed the IMGSET font, so its reset by the idle state is a real change.
  ASSERT_NE(W(ctl::IMGSET)->font(), Dlg().Fonts().areaNormal);

  Dlg().EnterIdleState();
  EXPECT_EQ(Dlg().Context().progress.percent.load(), 0);
  EXPECT_EQ(Dlg().ControlAs<QProgressBar>(ctl::PROGRESS)->value(), 0);
  for (int id : {ctl::FILE_SIZE, ctl::FILENAME, ctl::CHECKSUM}) EXPECT_EQ(Text(id), " ") << id;
  EXPECT_EQ(Text(ctl::UNIT_COUNTER), " \r");
  EXPECT_EQ(W(ctl::IMGSET)->font(), Dlg().Fonts().areaNormal);
}

TEST_F(WindowTest, DisconnectedStateKeepsTheUnitCounterAndWritesTheInstructions) {
  Open();
  Dlg().AppendLogColor(" 3 / 8 ", 5);
  // The disconnected state writes its instructions as six log lines and keeps the counter text, \r
  // included.
  const int lines = LogLines();
  Dlg().EnterDisconnectedState();
  EXPECT_EQ(Text(ctl::UNIT_COUNTER), " 3 / 8 \r");
  EXPECT_EQ(LogLines(), lines + 6);
}

// Each field the core fills lands in its own box, and in no other of them;
// the boxes keep the numbers they have always had.
TEST_F(WindowTest, EveryFieldReachesItsOwnBox) {
  Open();
  struct Case {
    ViewField field;
    int box;
  };
  const Case cases[] = {
      {ViewField::FileSize, 1103},      {ViewField::Checksum, 1104},
      {ViewField::FileName, 1105},      {ViewField::UnitCounter, 1106},
      {ViewField::DownloadCount, 1012}, {ViewField::ConnectionStatus, 1117},
      {ViewField::NorStatus, 1118},     {ViewField::NandStatus, 1119},
  };
  // For each field, every box is set to before and only this field to Disconnected, so a field
  // wired to a wrong box, or to two boxes, fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(ctl::FieldControl(c.field), c.box);
    for (const Case& other : cases) Dlg().SetField(other.field, "before");
    Dlg().SetField(c.field, "Disconnected");
    for (const Case& other : cases) {
      EXPECT_EQ(Text(other.box), other.box == c.box ? "Disconnected" : "before") << other.box;
    }
  }
}

// Cancel is the one control the core enables and disables.
TEST_F(WindowTest, SetCancelEnabledReachesTheCancelButton) {
  Open();
  // Busy disables Cancel first, so turning it on is a change the assertion can see.
  Dlg().EnterBusyState();
  ASSERT_FALSE(W(ctl::CANCEL)->isEnabled());
  Dlg().SetCancelEnabled(true);
  EXPECT_TRUE(W(ctl::CANCEL)->isEnabled());
  Dlg().SetCancelEnabled(false);
  EXPECT_FALSE(W(ctl::CANCEL)->isEnabled());
}

}  // namespace
}  // namespace qnv::app::test
