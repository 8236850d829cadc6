#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qnv {

// Flash addresses are typed in hexadecimal without "0x". The empty text is
// valid and worth 0.
bool IsHexText(std::string_view text);
// The value of a text IsHexText accepted, keeping the low 32 bits (only the
// last eight digits count).
uint32_t ParseHexText(std::string_view text);

// Upper bound of an address box and what replaces a value above it.
struct AddressBound {
  uint32_t bound;
  uint32_t replacement;
  const char* replacementText;
};

// The main window's manual start-address boxes.
inline constexpr AddressBound kNorManualBound{0x1FFFFFE, 0x1FE0000, "1FE0000"};   // box 1008
inline constexpr AddressBound kNandManualBound{0x3E60000, 0x3E40000, "3E40000"};  // box 1013

// One text change of a start-address box: the value it stores and the text
// the box must show afterwards (the typed one unless replaced).
struct BoxChange {
  bool wrongValue = false;  // "Wrong value" is shown and the text becomes "0"
  uint32_t value = 0;
  std::string text;
};
BoxChange ApplyAddressBox(const AddressBound& bound, std::string_view typed);

enum class DumpKind { Nor, Nand };

// The FROM and TO bounds of an area dialog. The NOR TO bound has eight digits
// on purpose: a TO that passes it is refused by the dump job.
struct AreaBounds {
  AddressBound from;
  AddressBound to;
};
const AreaBounds& AreaBoundsOf(DumpKind kind);

// A preset radio of an area dialog. TO is the last byte of the area.
struct DumpPreset {
  int radioId;
  const char* name;      // the radio's text
  const char* fromText;  // written into the boxes exactly so
  const char* toText;
  bool visible;
  const char* commandWord;  // the command line's name
};
std::span<const DumpPreset> DumpPresets(DumpKind kind);
// The preset with this command word (case-insensitive), or null.
const DumpPreset* FindDumpPreset(DumpKind kind, std::string_view word);

// The FROM and TO boxes of an area dialog and the members that follow them.
// Setting a box's text from inside a handler runs that box's handler again on
// the new text, so the members always follow the texts shown.
class DumpAreaModel {
 public:
  explicit DumpAreaModel(DumpKind kind) : bounds_(AreaBoundsOf(kind)) {}

  // The operator changed a box to `text`; the handlers run to the end.
  void EditFrom(std::string_view text);
  void EditTo(std::string_view text);
  void ChoosePreset(const DumpPreset& preset);

  const std::string& FromText() const { return fromText_; }
  const std::string& ToText() const { return toText_; }
  uint32_t FromAddress() const { return fromAddress_; }
  uint32_t ToAddress() const { return toAddress_; }
  // "Wrong value" boxes shown so far; the front end shows one per count.
  int WrongValueCount() const { return wrongValues_; }

 private:
  void SetFromText(std::string text);
  void SetToText(std::string text);
  void FromChanged();
  void ToChanged();

  const AreaBounds& bounds_;
  std::string fromText_;
  std::string toText_;
  uint32_t fromAddress_ = 0;
  uint32_t toAddress_ = 0;
  int wrongValues_ = 0;
};

// The area a dump job reads (or erases). TO is the last byte.
struct DumpArea {
  uint32_t from = 0;
  uint32_t to = 0;
  bool erase = false;  // NAND only: erase instead of reading
};

// FROM < TO within the flash of the kind.
bool DumpAreaValid(DumpKind kind, uint32_t from, uint32_t to);
// "nordump0x%lx_0x%lx.dmp" / "nanddump0x%lx_0x%lx.dmp" with FROM and TO + 1;
// "hvz_area_dump.dmp" for a NAND area from 0x970000.
std::string ProposedDumpName(DumpKind kind, uint32_t from, uint32_t to);

}  // namespace qnv
