/*
 * Parses and bounds the hexadecimal FROM and TO address texts of the NOR and NAND dump dialogs,
 * and holds each flash's bounds and preset areas. A compile-time check ties every download item's
 * flash area to a preset. DumpAreaModel keeps each text and its value in step: every Set*Text call
 * runs the matching *Changed check, which may call Set*Text again to write a corrected text.
 * DumpAreaValid and ProposedDumpName then judge the final area and name its file.
 */
#include "dump/address_rules.h"

#include <cctype>

#include "items/download_items.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

// Both letter cases count; -1 marks anything else, which IsHexText treats as not hexadecimal and
// ParseHexText as the end of the digits.
constexpr int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value above a bound is replaced by the bound itself. Each FROM bound is one below its flash's
// last byte, so FromChanged's TO = FROM + 1 still fits: NAND FROM 3FFFFFE gives TO 3FFFFFF.
constexpr AreaBounds kNandBounds{{0x3FFFFFE, 0x3FFFFFE, "3FFFFFE"},
                                 {0x3FFFFFF, 0x3FFFFFF, "3FFFFFF"}};
// The TO bound is 0x1FFFFFFF (eight digits), not the flash end: kept as the
// dialog has always had it; the job refuses what passes it.
constexpr AreaBounds kNorBounds{{0x1FFFFFE, 0x1FFFFFE, "1FFFFFE"},
                                {0x1FFFFFFF, 0x1FFFFFFF, "1FFFFFFF"}};

// Letter case as the dialogs write the texts ("ABffff", "1d8FFFF").
constexpr DumpPreset kNandPresets[] = {
    {1129, "Rsrc1", "0", "ABffff", true, "rsrc1"},
    {1130, "Rsrc2", "AC0000", "CBFFFF", false, "rsrc2"},
    {1131, "FactoryFS", "CC0000", "DBFFFF", false, "factoryfs"},
    {1132, "Protect Block", "DE0000", "DFFFFF", false, "protect-block"},
    {1133, "Engineer Area", "DC0000", "DDFFFF", false, "engineer-area"},
    {1134, "HVZ Full", "E20000", "1EFFFFF", true, "hvz-full"},
};
// Rsrc2 and FactoryFS appear here again at NOR addresses; the kind alone decides which table
// FindDumpPreset searches.
constexpr DumpPreset kNorPresets[] = {
    {1138, "Code Binary", "20000", "1EAFFFF", true, "code-binary"},
    {1139, "DSP Patch", "1F00000", "1F1FFFF", true, "dsp-patch"},
    {1140, "Sysparm - IND", "1F20000", "1F3FFFF", true, "sysparm-ind"},
    {1141, "Sysparm - DEP", "1F40000", "1F5FFFF", true, "sysparm-dep"},
    {1142, "WCDMA Cal data", "1F60000", "1F7FFFF", true, "wcdma-cal"},
    {1143, "Spinner firmware", "1F80000", "1FFFFFF", true, "spinner-firmware"},
    {1144, "Bootloader", "0", "FFFF", true, "bootloader"},
    {1130, "Rsrc2", "1B90000", "1d8FFFF", false, "rsrc2"},
    {1131, "FactoryFS", "1D90000", "1E8FFFF", false, "factoryfs"},
};

// The value of a preset's text (hexadecimal digits only).
constexpr uint32_t PresetValue(const char* text) {
  // Kept constexpr so that the static_assert below can evaluate the preset texts at compile time.
  uint32_t value = 0;
  for (; *text != '\0'; ++text) value = value * 16 + static_cast<uint32_t>(DigitValue(*text));
  return value;
}

// Every flash area of a download item is a preset of its flash's dialog,
// from the first byte to the last the item's area button marks. The texts
// stay in the preset rows because the dialog shows them in its own letter
// case; the item table decides the bounds.
constexpr bool ItemAreasArePresets() {
  for (const DownloadItemInfo& item : kDownloadItems) {
    const std::span<const DumpPreset> presets =
        item.flash == Flash::Nor ? std::span<const DumpPreset>(kNorPresets) : kNandPresets;
    for (const FlashRange& area : item.areas) {
      // Empty areas are skipped and need no preset.
      if (area.Empty()) continue;
      bool found = false;
      for (const DumpPreset& preset : presets) {
        found = found || (PresetValue(preset.fromText) == area.first &&
                          PresetValue(preset.toText) == area.last);
      }
      if (!found) return false;
    }
  }
  return true;
}
static_assert(ItemAreasArePresets(), "each item's flash area needs its dump preset");

constexpr uint32_t kNorFlashLast = 0x1FFFFFF;
constexpr uint32_t kNandFlashLast = 0x3FFFFFF;
constexpr uint32_t kHvzAreaStart = 0x970000;

}  // namespace

// Empty text passes, and ParseHexText then gives 0.
bool IsHexText(std::string_view text) {
  for (char c : text) {
    if (DigitValue(c) < 0) return false;
  }
  return true;
}

uint32_t ParseHexText(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    const int digit = DigitValue(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);  // wraps: the low 32 bits stay
  }
  return value;
}

// For NAND FROM, "4000000" exceeds 3FFFFFE and becomes 0x3FFFFFE with the text "3FFFFFE", while
// "xyz" gives the text "0" and sets wrongValue.
BoxChange ApplyAddressBox(const AddressBound& bound, std::string_view typed) {
  BoxChange change;
  if (!IsHexText(typed)) {
    change.wrongValue = true;
    change.text = "0";
    return change;
  }
  change.value = ParseHexText(typed);
  change.text = std::string(typed);
  if (change.value > bound.bound) {
    change.value = bound.replacement;
    change.text = bound.replacementText;
  }
  return change;
}

const AreaBounds& AreaBoundsOf(DumpKind kind) {
  return kind == DumpKind::Nor ? kNorBounds : kNandBounds;
}

std::span<const DumpPreset> DumpPresets(DumpKind kind) {
  if (kind == DumpKind::Nor) return kNorPresets;
  return kNandPresets;
}

// The word is passed through FoldCase and compared exactly; the first match in table order is
// returned, or null if none matches.
const DumpPreset* FindDumpPreset(DumpKind kind, std::string_view word) {
  const std::string folded = FoldCase(word);
  for (const DumpPreset& preset : DumpPresets(kind)) {
    if (folded == preset.commandWord) return &preset;
  }
  return nullptr;
}

void DumpAreaModel::EditFrom(std::string_view text) {
  SetFromText(std::string(text));
}

void DumpAreaModel::EditTo(std::string_view text) {
  SetToText(std::string(text));
}

// The FROM text goes in while the old TO text is still set. With an old TO of "0", choosing NAND
// Rsrc2 first makes FromChanged write "AC0001" as TO, which SetToText then replaces with "CBFFFF".
void DumpAreaModel::ChoosePreset(const DumpPreset& preset) {
  fromAddress_ = ParseHexText(preset.fromText);
  toAddress_ = ParseHexText(preset.toText);
  SetFromText(preset.fromText);
  SetToText(preset.toText);
}

void DumpAreaModel::SetFromText(std::string text) {
  fromText_ = std::move(text);
  FromChanged();
}

void DumpAreaModel::SetToText(std::string text) {
  toText_ = std::move(text);
  ToChanged();
}

// Each correction recurses through Set*Text; the texts written, "0" and the replacement texts, are
// valid hexadecimal within the bounds, so the recursion ends after one step.
void DumpAreaModel::FromChanged() {
  if (!IsHexText(fromText_)) {
    ++wrongValues_;
    SetFromText("0");
    return;
  }
  fromAddress_ = ParseHexText(fromText_);
  toAddress_ = ParseHexText(toText_);
  if (fromAddress_ > bounds_.from.bound) {
    fromAddress_ = bounds_.from.replacement;
    SetFromText(bounds_.from.replacementText);
    return;
  }
  // The new TO is FROM + 1 in uppercase: FROM 1F00000 with TO 0 gives "1F00001", which ToChanged
  // then checks against the TO bound.
  if (fromAddress_ > toAddress_)
    SetToText(StrPrintf("%lX", static_cast<unsigned long>(fromAddress_) + 1));
}

void DumpAreaModel::ToChanged() {
  if (!IsHexText(toText_)) {
    ++wrongValues_;
    SetToText("0");
    return;
  }
  toAddress_ = ParseHexText(toText_);
  fromAddress_ = ParseHexText(fromText_);
  if (toAddress_ > bounds_.to.bound) {
    toAddress_ = bounds_.to.replacement;
    SetToText(bounds_.to.replacementText);
  }
  // A TO below FROM stays as typed; the job refuses the area.
}

// For NOR, 20000 to 1EAFFFF is valid, while a TO of 1FFFFFFF, which the address boxes accept,
// exceeds 1FFFFFF and is refused.
bool DumpAreaValid(DumpKind kind, uint32_t from, uint32_t to) {
  const uint32_t last = kind == DumpKind::Nor ? kNorFlashLast : kNandFlashLast;
  return from < to && to >= 1 && to <= last;
}

// The second number is the exclusive end in lowercase: NOR 20000 to 1EAFFFF gives
// "nordump0x20000_0x1eb0000.dmp", and any NAND area starting at 970000 gets the fixed name.
std::string ProposedDumpName(DumpKind kind, uint32_t from, uint32_t to) {
  if (kind == DumpKind::Nand && from == kHvzAreaStart) return "hvz_area_dump.dmp";
  const unsigned long end = static_cast<unsigned long>(to) + 1;
  return StrPrintf(kind == DumpKind::Nor ? "nordump0x%lx_0x%lx.dmp" : "nanddump0x%lx_0x%lx.dmp",
                   static_cast<unsigned long>(from), end);
}

}  // namespace qnv
