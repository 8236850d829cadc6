// The address boxes and area dialogs: hexadecimal texts, bounds and
// replacement texts, the chain of handlers, the presets and the area check.
#include "dump/address_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnv::test {
namespace {

// A text, whether IsHexText accepts it, and the value ParseHexText must give for it.
struct HexCase {
  const char* text;
  bool hex;
  uint32_t value;
};

TEST(HexTextTest, AcceptsDigitsOnlyAndKeepsTheLow32Bits) {
  // With more than eight digits only the low 32 bits remain. For example, "123456789" gives
  // 0x23456789 because the leading 1 is shifted out. Prefixes, spaces and signs are refused.
  const HexCase cases[] = {
      {"", true, 0},  // empty: valid, 0
      {"0", true, 0},
      {"ABffff", true, 0xABFFFF},  // either case
      {"1FFFFFFF", true, 0x1FFFFFFF},
      {"100000000", true, 0},  // nine digits: only the last eight count
      {"123456789", true, 0x23456789},
      {"12G", false, 0},
      {"0x10", false, 0},  // no prefix
      {" 10", false, 0},
      {"-1", false, 0},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsHexText(c.text), c.hex);
    // The value is checked only for accepted texts; for refused ones the value field is not used.
    if (c.hex) {
      EXPECT_EQ(ParseHexText(c.text), c.value);
    }
  }
}

// The bound a box is checked against, the typed text, whether it counts as a wrong value, and the
// value and text the box ends with.
struct BoxCase {
  const char* name;
  AddressBound bound;
  const char* typed;
  bool wrong;
  uint32_t value;
  const char* shown;
};

TEST(AddressBoxTest, StartAddressBoxesBoundAndReplace) {
  // A value above the bound is replaced by a lower one and the text is rewritten: NOR "1FFFFFF"
  // becomes 1FE0000, and NAND "3E60001" becomes 3E40000. Non-hex input is flagged and shows "0".
  // "100000000" wraps to 0, which is within the bound, so its text stays as typed.
  const BoxCase cases[] = {
      {"NOR above bound", kNorManualBound, "1FFFFFF", false, 0x1FE0000, "1FE0000"},
      {"NOR at bound", kNorManualBound, "1FFFFFE", false, 0x1FFFFFE, "1FFFFFE"},
      {"NAND above bound", kNandManualBound, "3E60001", false, 0x3E40000, "3E40000"},
      {"NAND at bound", kNandManualBound, "3E60000", false, 0x3E60000, "3E60000"},
      {"not hex", kNorManualBound, "12G", true, 0, "0"},
      {"not hex NAND", kNandManualBound, "zz", true, 0, "0"},
      {"cleared", kNandManualBound, "", false, 0, ""},
      {"nine digits wrap to 0", kNorManualBound, "100000000", false, 0, "100000000"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BoxChange change = ApplyAddressBox(c.bound, c.typed);
    EXPECT_EQ(change.wrongValue, c.wrong);
    EXPECT_EQ(change.value, c.value);
    EXPECT_EQ(change.text, c.shown);
  }
}

// One edit after another in one dialog, then the texts and members.
struct DialogEdit {
  // True sends the edit to EditTo, false to EditFrom.
  bool to;  // which box
  const char* text;
};
// The dialog's state after all edits have been applied in order.
struct DialogCase {
  const char* name;
  DumpKind kind;
  std::vector<DialogEdit> edits;
  const char* fromText;
  const char* toText;
  uint32_t from;
  uint32_t to;
  int wrongValues;
};

TEST(AreaDialogTest, HandlersChainAsTheBoxesChange) {
  // FROM above the bound becomes 3FFFFFE (NAND) or 1FFFFFE (NOR), and TO is lifted to one above
  // it. A FROM typed over an existing TO sets TO to FROM + 1, so 20000 gives 20001. A TO typed
  // below FROM is kept. The NOR TO box keeps "2000000" but clamps "20000000" to 1FFFFFFF. Each
  // non-hex edit adds one wrong value and resets its box to "0".
  const DialogCase cases[] = {
      {"nothing typed", DumpKind::Nand, {}, "", "", 0, 0, 0},
      {"NAND FROM above bound lifts TO",
       DumpKind::Nand,
       {{false, "4000000"}},
       "3FFFFFE",
       "3FFFFFF",
       0x3FFFFFE,
       0x3FFFFFF,
       0},
      {"NAND FROM above bound, TO already higher",
       DumpKind::Nand,
       {{true, "3FFFFFF"}, {false, "4000000"}},
       "3FFFFFE",
       "3FFFFFF",
       0x3FFFFFE,
       0x3FFFFFF,
       0},
      {"NAND TO above bound", DumpKind::Nand, {{true, "5000000"}}, "", "3FFFFFF", 0, 0x3FFFFFF, 0},
      {"FROM over TO makes TO FROM + 1",
       DumpKind::Nor,
       {{true, "FFFF"}, {false, "20000"}},
       "20000",
       "20001",
       0x20000,
       0x20001,
       0},
      {"TO below FROM stays",
       DumpKind::Nor,
       {{false, "20000"}, {true, "10"}},
       "20000",
       "10",
       0x20000,
       0x10,
       0},
      {"NOR FROM above bound",
       DumpKind::Nor,
       {{false, "2000000"}},
       "1FFFFFE",
       "1FFFFFF",
       0x1FFFFFE,
       0x1FFFFFF,
       0},
      {"NOR TO bound has eight digits",
       DumpKind::Nor,
       {{true, "2000000"}},
       "",
       "2000000",
       0,
       0x2000000,
       0},
      {"NOR TO above eight-digit bound",
       DumpKind::Nor,
       {{true, "20000000"}},
       "",
       "1FFFFFFF",
       0,
       0x1FFFFFFF,
       0},
      {"FROM not hex", DumpKind::Nand, {{true, "100"}, {false, "12G"}}, "0", "100", 0, 0x100, 1},
      {"TO not hex", DumpKind::Nor, {{false, "10"}, {true, "xyz"}}, "10", "0", 0x10, 0, 1},
      {"cleared FROM is 0",
       DumpKind::Nand,
       {{false, "10"}, {true, "20"}, {false, ""}},
       "",
       "20",
       0,
       0x20,
       0},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    DumpAreaModel model(c.kind);
    // The order matters, because each handler may rewrite the other box.
    for (const DialogEdit& e : c.edits) e.to ? model.EditTo(e.text) : model.EditFrom(e.text);
    EXPECT_EQ(model.FromText(), c.fromText);
    EXPECT_EQ(model.ToText(), c.toText);
    EXPECT_EQ(model.FromAddress(), c.from);
    EXPECT_EQ(model.ToAddress(), c.to);
    EXPECT_EQ(model.WrongValueCount(), c.wrongValues);
  }
}

// The radio ID a preset is found by, its name, the texts it writes, its size in bytes and its
// visible flag.
struct PresetCase {
  DumpKind kind;
  int radio;
  const char* name;
  const char* fromText;
  const char* toText;
  uint32_t bytes;
  bool visible;
};

TEST(AreaDialogTest, PresetsWriteTheirTextsAndAreas) {
  // Texts are compared exactly as the preset writes them, mixed case included ("ABffff",
  // "1d8FFFF"). The size is inclusive: Rsrc1 from 0 to ABFFFF is 0xAC0000 bytes.
  const PresetCase cases[] = {
      {DumpKind::Nand, 1129, "Rsrc1", "0", "ABffff", 0xAC0000, true},
      {DumpKind::Nand, 1130, "Rsrc2", "AC0000", "CBFFFF", 0x200000, false},
      {DumpKind::Nand, 1131, "FactoryFS", "CC0000", "DBFFFF", 0x100000, false},
      {DumpKind::Nand, 1132, "Protect Block", "DE0000", "DFFFFF", 0x20000, false},
      {DumpKind::Nand, 1133, "Engineer Area", "DC0000", "DDFFFF", 0x20000, false},
      {DumpKind::Nand, 1134, "HVZ Full", "E20000", "1EFFFFF", 0x10E0000, true},
      {DumpKind::Nor, 1138, "Code Binary", "20000", "1EAFFFF", 0x1E90000, true},
      {DumpKind::Nor, 1139, "DSP Patch", "1F00000", "1F1FFFF", 0x20000, true},
      {DumpKind::Nor, 1140, "Sysparm - IND", "1F20000", "1F3FFFF", 0x20000, true},
      {DumpKind::Nor, 1141, "Sysparm - DEP", "1F40000", "1F5FFFF", 0x20000, true},
      {DumpKind::Nor, 1142, "WCDMA Cal data", "1F60000", "1F7FFFF", 0x20000, true},
      {DumpKind::Nor, 1143, "Spinner firmware", "1F80000", "1FFFFFF", 0x80000, true},
      {DumpKind::Nor, 1144, "Bootloader", "0", "FFFF", 0x10000, true},
      {DumpKind::Nor, 1130, "Rsrc2", "1B90000", "1d8FFFF", 0x200000, false},
      {DumpKind::Nor, 1131, "FactoryFS", "1D90000", "1E8FFFF", 0x100000, false},
  };
  size_t nor = 0;
  size_t nand = 0;
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    (c.kind == DumpKind::Nor ? nor : nand)++;
    const DumpPreset* preset = nullptr;
    // The lookup is per kind, because NOR and NAND reuse the radio IDs 1130 and 1131.
    for (const DumpPreset& p : DumpPresets(c.kind)) {
      if (p.radioId == c.radio) preset = &p;
    }
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->name, c.name);
    EXPECT_EQ(preset->visible, c.visible);
    // Looking up by command word must return the very same table entry (pointer equality), not a
    // copy.
    EXPECT_EQ(FindDumpPreset(c.kind, preset->commandWord), preset);
    // From a dialog that already holds another area.
    DumpAreaModel model(c.kind);
    // FROM 30000 over TO FFFF chains TO up to 30001, so the preset must overwrite both boxes.
    model.EditTo("FFFF");
    model.EditFrom("30000");
    model.ChoosePreset(*preset);
    EXPECT_EQ(model.FromText(), c.fromText);
    EXPECT_EQ(model.ToText(), c.toText);
    EXPECT_EQ(model.ToAddress() - model.FromAddress() + 1, c.bytes);
    EXPECT_TRUE(DumpAreaValid(c.kind, model.FromAddress(), model.ToAddress()));
  }
  EXPECT_EQ(DumpPresets(DumpKind::Nor).size(), nor);
  EXPECT_EQ(DumpPresets(DumpKind::Nand).size(), nand);
}

// A FROM and TO pair and whether a dump job accepts it.
struct AreaCase {
  const char* name;
  DumpKind kind;
  uint32_t from;
  uint32_t to;
  bool valid;
};

TEST(DumpAreaTest, JobRefusesEmptyReversedAndOutsideAreas) {
  // TO must be strictly above FROM and at most 1FFFFFF for NOR or 3FFFFFF for NAND. So 0 to 1 is a
  // valid two-byte area, while FROM equal to TO is refused.
  const AreaCase cases[] = {
      {"OK at once: 0 to 0", DumpKind::Nor, 0, 0, false},
      {"FROM equal to TO", DumpKind::Nand, 0x100, 0x100, false},
      {"TO below FROM", DumpKind::Nand, 0x200, 0x100, false},
      {"NOR last byte", DumpKind::Nor, 0x1FFFFFE, 0x1FFFFFF, true},
      {"NOR TO 0x2000000 passes the dialog, not the job", DumpKind::Nor, 0, 0x2000000, false},
      {"NAND last byte", DumpKind::Nand, 0, 0x3FFFFFF, true},
      {"NAND beyond", DumpKind::Nand, 0, 0x4000000, false},
      {"one-byte area is two bytes", DumpKind::Nor, 0, 1, true},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpAreaValid(c.kind, c.from, c.to), c.valid);
  }
}

TEST(DumpAreaTest, ProposedNamesUseFromAndTheEndAfterTo) {
  // Names use FROM and TO + 1 in lower-case hex, so TO FFFF appears as 0x10000.
  EXPECT_EQ(ProposedDumpName(DumpKind::Nor, 0, 0xFFFF), "nordump0x0_0x10000.dmp");
  EXPECT_EQ(ProposedDumpName(DumpKind::Nand, 0, 0xABFFFF), "nanddump0x0_0xac0000.dmp");
  // A NAND area starting at 0x970000 gets the fixed name whatever its TO, while NOR from the same
  // address gets a numbered name.
  EXPECT_EQ(ProposedDumpName(DumpKind::Nand, 0x970000, 0x1234567), "hvz_area_dump.dmp");
  EXPECT_EQ(ProposedDumpName(DumpKind::Nand, 0x970000, 0x970001), "hvz_area_dump.dmp");
  EXPECT_EQ(ProposedDumpName(DumpKind::Nor, 0x970000, 0x97FFFF), "nordump0x970000_0x980000.dmp");
}

}  // namespace
}  // namespace qnv::test
