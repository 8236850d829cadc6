/*
 * Checks how the main window shows its two status boxes and marks its flash-area buttons. `Look`
 * reads back a status box's text together with the colour and weight of its first character, so
 * one value can be compared per box. The window tests open a fresh, started window through the
 * fixture, write through the dialog and compare what the widgets show. `AddressTableWithItsGaps`
 * checks the address-to-button table on its own, without a window, including addresses between
 * areas and flash kinds the table does not know.
 */
#include "app/area_marks.h"
#include "app/item_controls.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

struct BoxLook {
  std::string text;
  QColor colour;
  bool bold;
};

// Colour and boldness come from the first character only, so a box whose later text is formatted
// differently still passes on its first character.
BoxLook Look(QWidget* box) {
  auto* edit = qobject_cast<QTextEdit*>(box);
  QTextCursor cursor(edit->document());
  // Moving one character with `KeepAnchor` selects the first character; `charFormat` then reports
  // the character just before the cursor, which is that first one.
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  const QTextCharFormat f = cursor.charFormat();
  // Any weight at or above `QFont::Bold` counts as bold, so a heavier weight passes too.
  return {edit->toPlainText().toStdString(), f.foreground().color(), f.fontWeight() >= QFont::Bold};
}

TEST_F(WindowTest, StatusBoxesAtStartUp) {
  Open();
  // Start-up writes "  Disconnect" in red into both boxes; the disconnected
  // state then writes the NAND box again.
  const BoxLook nor = Look(W(ctl::NOR_STATUS));
  EXPECT_EQ(nor.text, "  Disconnect");
  EXPECT_EQ(nor.colour, QColor(255, 0, 0));
  EXPECT_TRUE(nor.bold);
  const BoxLook nand = Look(W(ctl::NAND_STATUS));
  EXPECT_EQ(nand.text, "Disconnect");
  EXPECT_EQ(nand.colour, QColor(255, 0, 0));
  EXPECT_TRUE(nand.bold);
}

TEST_F(WindowTest, SetStatusBoxIndices) {
  Open();
  struct Case {
    StatusBoxStyle style;
    int box;  // 0: nothing changes
    QColor colour;
  };
  // A style outside the four (a number cast in) writes no box.
  const Case cases[] = {{StatusBoxStyle::NorBlue, ctl::NOR_STATUS, QColor(0, 0, 255)},
                        {StatusBoxStyle::NandBlue, ctl::NAND_STATUS, QColor(0, 0, 255)},
                        {StatusBoxStyle::NorRed, ctl::NOR_STATUS, QColor(255, 0, 0)},
                        {StatusBoxStyle::NandRed, ctl::NAND_STATUS, QColor(255, 0, 0)},
                        {static_cast<StatusBoxStyle>(0), 0, {}},
                        {static_cast<StatusBoxStyle>(5), 0, {}},
                        {static_cast<StatusBoxStyle>(-1), 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // Both boxes are reset to "before" in blue on every round, so a box the case must leave alone
    // can be told apart from one that an earlier case wrote.
    Dlg().SetStatusBox("before", StatusBoxStyle::NorBlue);
    Dlg().SetStatusBox("before", StatusBoxStyle::NandBlue);
    // Only this third write carries the case's style, so at most one box should now hold the new
    // text.
    Dlg().SetStatusBox("28F256 (0x89 0x22)", c.style);
    for (int box : {ctl::NOR_STATUS, ctl::NAND_STATUS}) {
      const BoxLook look = Look(W(box));
      // Boxes the case leaves alone are checked for their text only; their colour is whatever blue
      // the reset gave.
      if (box == c.box) {
        EXPECT_EQ(look.text, "28F256 (0x89 0x22)");
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_TRUE(look.bold);
      } else {
        EXPECT_EQ(look.text, "before");
      }
    }
  }
}

TEST(AreaMarks, AddressTableWithItsGaps) {
  // Neither NOR nor NAND: a flash the area table does not know.
  const Flash unknown = static_cast<Flash>(2);
  // A value far above the known kinds, next to the small one, so neither an exact match nor a
  // simple range lets an unknown kind through.
  const Flash unknownHigh = static_cast<Flash>(0xFF);
  struct Case {
    Flash flash;
    uint32_t address;
    int button;
  };
  // Rows come in pairs giving the first and last address of each range. For example, NOR 0x1F40000
  // and 0x1F5FFFF both give `CALSET`, while 0x1F60000, one past that range, falls in a gap and
  // gives 0.
  const Case cases[] = {
      {Flash::Nor, 0x0, 0},
      {Flash::Nor, 0x1FFFF, 0},
      {Flash::Nor, 0x20000, ctl::IMGSET},
      {Flash::Nor, 0x1EAFFFF, ctl::IMGSET},
      {Flash::Nor, 0x1EB0000, 0},  // gap between the image set and the calibration set
      {Flash::Nor, 0x1F3FFFF, 0},
      {Flash::Nor, 0x1F40000, ctl::CALSET},
      {Flash::Nor, 0x1F5FFFF, ctl::CALSET},
      {Flash::Nor, 0x1F60000, 0},  // gap after the calibration set
      {Flash::Nor, 0x1F7FFFF, 0},
      {Flash::Nor, 0x1F80000, ctl::IMGSET},
      {Flash::Nor, 0x1FFFFFF, ctl::IMGSET},
      {Flash::Nor, 0x2000000, 0},
      {Flash::Nand, 0x0, ctl::RSRC1},
      {Flash::Nand, 0x50000, ctl::RSRC1},
      {Flash::Nand, 0xABFFFF, ctl::RSRC1},
      {Flash::Nand, 0xAC0000, ctl::RSRC2},
      {Flash::Nand, 0xCBFFFF, ctl::RSRC2},
      {Flash::Nand, 0xCC0000, ctl::FILESYSTEM},
      {Flash::Nand, 0xDBFFFF, ctl::FILESYSTEM},
      {Flash::Nand, 0xDC0000, 0},
      {unknown, 0x20000, 0},
      {unknownHigh, 0x20000, 0},
  };
  for (const Case& c : cases) {
    // The flash as a number and the address in hex name the failing row.
    EXPECT_EQ(AreaButtonFor(c.flash, c.address), c.button)
        << static_cast<int>(c.flash) << " 0x" << std::hex << c.address;
  }
}

TEST_F(WindowTest, MarkAreaButtonSetsTheMarkFontsOfOneButton) {
  Open();
  // Snapshots the font of every area button in `kAreaButtons` order, so a comparison of two
  // snapshots catches a change to any button.
  auto fontsNow = [this] {
    std::vector<QFont> fonts;
    for (int id : kAreaButtons) fonts.push_back(W(id)->font());
    return fonts;
  };
  const auto normal = fontsNow();
  EXPECT_EQ(W(ctl::CALSET)->font(), Dlg().Fonts().areaNormal);

  // Mark 0 at the calibration set's first address puts the `markZero` font on that button.
  Dlg().MarkAreaButton(Flash::Nor, 0, 0x1F40000);
  EXPECT_EQ(W(ctl::CALSET)->font(), Dlg().Fonts().markZero);
  EXPECT_EQ(W(ctl::CALSET)->font().family(), "Verdana Black");
  EXPECT_EQ(W(ctl::CALSET)->font().pixelSize(), 16);
  // A second mark on the same button replaces its font instead of combining with the first.
  Dlg().MarkAreaButton(Flash::Nor, 1, 0x1F40000);
  EXPECT_EQ(W(ctl::CALSET)->font(), Dlg().Fonts().markOne);
  EXPECT_EQ(W(ctl::CALSET)->font().family(), "Arial Black");
  EXPECT_EQ(W(ctl::CALSET)->font().pixelSize(), 20);

  // The idle state puts every area button back to the fonts captured right after start-up.
  Dlg().EnterIdleState();
  EXPECT_EQ(fontsNow(), normal);
  // Gaps, an unknown kind and a mark other than 0 and 1 change nothing.
  Dlg().MarkAreaButton(Flash::Nor, 0, 0x1F60000);
  Dlg().MarkAreaButton(Flash::Nand, 1, 0xDC0000);
  Dlg().MarkAreaButton(static_cast<Flash>(2), 1, 0x20000);
  // Mark 2 at an address inside the image set shows that only marks 0 and 1 pick a font.
  Dlg().MarkAreaButton(Flash::Nor, 2, 0x20000);
  EXPECT_EQ(fontsNow(), normal);
}

}  // namespace
}  // namespace qnv::app::test
