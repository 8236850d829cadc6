#pragma once

#include <QDialog>
#include <map>

#include "dump/address_rules.h"

class QCheckBox;
class QLineEdit;

namespace qnv::app {

// The area dialog of a dump: "NAND Flash DUMP" (template 141) or "NOR Flash
// DUMP" (template 142). Preset radios, FROM and TO boxes in hexadecimal that
// follow the address rules as they change, and (NAND) the erase check box.
// Modal, created without a parent; its members start at 0 every time.
class DumpAreaDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DumpAreaDialog(DumpKind kind);

  // FROM, TO and the erase flag as the boxes show them; read after OK.
  DumpArea Area() const;
  // A control by its number (1 OK, 2 Cancel, radios, boxes, 1137).
  QWidget* Control(int controlId) const;

 private:
  template <class W>
  W* Register(int controlId, W* widget);
  void BuildControls();
  void FromEdited();
  void ToEdited();
  // Shows the model's texts in the boxes and a "Wrong value" box for each
  // text the handlers refused since `wrongBefore`.
  void FollowModel(int wrongBefore);

  const DumpKind kind_;
  DumpAreaModel model_;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QCheckBox* erase_ = nullptr;
  bool showingModel_ = false;
  std::map<int, QWidget*> controls_;
};

}  // namespace qnv::app
