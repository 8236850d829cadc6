/*
 * Builds the modal FROM/TO dialog of a NAND or NOR dump and keeps its two hexadecimal boxes in
 * step with a DumpAreaModel, which holds the real values. Every radio click or box edit goes to
 * the model first. FollowModel then shows one warning for each text the model refused since that
 * event began, and writes the model's texts back into the boxes. The showingModel_ flag stops
 * those writes from re-entering the edit handlers. Controls are registered under numbers so that
 * Control can find them, and Area reads the final values from the model.
 */
#include "app/dump_area_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/message_box.h"

namespace qnv::app {
namespace {

constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
constexpr int kEraseCheck = 1137;

struct BoxIds {
  int from;
  int to;
};
// The FROM and TO boxes carry different control numbers in the NAND dialog and the NOR dialog.
BoxIds BoxIdsOf(DumpKind kind) {
  return kind == DumpKind::Nand ? BoxIds{1135, 1136} : BoxIds{1145, 1146};
}

}  // namespace

DumpAreaDialog::DumpAreaDialog(DumpKind kind) : QDialog(nullptr), kind_(kind), model_(kind) {
  setWindowTitle(kind == DumpKind::Nand ? QStringLiteral("NAND Flash DUMP")
                                        : QStringLiteral("NOR Flash DUMP"));
  setFont(QFont(QStringLiteral("Verdana"), 10));
  setModal(true);
  BuildControls();
  // The members start at 0, and the boxes show them.
  model_.EditTo("0");
  model_.EditFrom("0");
  // Passing the current count shows no warning for the starting zeros and only copies the model's
  // texts into the boxes, which BuildControls has already created.
  FollowModel(model_.WrongValueCount());
}

template <class W>
W* DumpAreaDialog::Register(int controlId, W* widget) {
  // The number goes into the object name, the id property and the map, so a control can be found
  // any of these ways; a repeated number replaces the map entry.
  widget->setObjectName(QString::number(controlId));
  widget->setProperty(ctl::kIdProperty, controlId);
  controls_[controlId] = widget;
  return widget;
}

QWidget* DumpAreaDialog::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  // An unknown number gives nullptr.
  return it == controls_.end() ? nullptr : it->second;
}

void DumpAreaDialog::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* areas = new QGroupBox(QStringLiteral("Area Select"), this);
  auto* grid = new QGridLayout(areas);
  int index = 0;
  for (const DumpPreset& preset : DumpPresets(kind_)) {
    auto* radio = Register(preset.radioId, new QRadioButton(QString::fromUtf8(preset.name), areas));
    // Two radios per row: index 0 and 1 fill row 0, and index 2 starts row 1. A hidden preset
    // still uses up its index and its cell.
    grid->addWidget(radio, index / 2, index % 2);
    ++index;
    if (!preset.visible) radio->hide();
    connect(radio, &QRadioButton::clicked, this, [this, &preset] {
      // Counting before the change lets FollowModel warn only about refusals that this click
      // caused.
      const int wrongBefore = model_.WrongValueCount();
      model_.ChoosePreset(preset);
      FollowModel(wrongBefore);
    });
  }
  layout->addWidget(areas);

  auto* manual = new QGroupBox(QStringLiteral("Manual Select"), this);
  auto* row = new QHBoxLayout(manual);
  const BoxIds ids = BoxIdsOf(kind_);
  from_ = Register(ids.from, new QLineEdit(manual));
  to_ = Register(ids.to, new QLineEdit(manual));
  row->addWidget(new QLabel(QStringLiteral("FROM"), manual));
  row->addWidget(new QLabel(QStringLiteral("0x"), manual));
  row->addWidget(from_);
  row->addWidget(new QLabel(QStringLiteral("~"), manual));
  row->addWidget(new QLabel(QStringLiteral("TO"), manual));
  row->addWidget(new QLabel(QStringLiteral("0x"), manual));
  row->addWidget(to_);
  layout->addWidget(manual);
  connect(from_, &QLineEdit::textChanged, this, [this] { FromEdited(); });
  connect(to_, &QLineEdit::textChanged, this, [this] { ToEdited(); });

  // "&&" shows one ampersand, as in the template.
  erase_ = Register(kEraseCheck, new QCheckBox(QStringLiteral("Erase && Initialization"), this));
  // The NOR dialog carries the box without any effect.
  if (kind_ == DumpKind::Nor) erase_->setEnabled(false);
  layout->addWidget(erase_);

  auto* buttons = new QHBoxLayout;
  auto* ok = Register(kOkButton, new QPushButton(kind_ == DumpKind::Nand ? QStringLiteral("OK")
                                                                         : QStringLiteral("START"),
                                                 this));
  ok->setDefault(true);
  auto* cancel = Register(kCancelButton, new QPushButton(QStringLiteral("Cancel"), this));
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DumpAreaDialog::FromEdited() {
  // This flag is set while FollowModel writes the boxes, so its setText does not feed the model
  // its own text again.
  if (showingModel_) return;
  const int wrongBefore = model_.WrongValueCount();
  model_.EditFrom(from_->text().toStdString());
  FollowModel(wrongBefore);
}

void DumpAreaDialog::ToEdited() {
  if (showingModel_) return;
  const int wrongBefore = model_.WrongValueCount();
  model_.EditTo(to_->text().toStdString());
  FollowModel(wrongBefore);
}

void DumpAreaDialog::FollowModel(int wrongBefore) {
  // One box per new refusal: a count of 2 before and 3 after shows one warning, and an unchanged
  // count shows none.
  for (int i = wrongBefore; i < model_.WrongValueCount(); ++i) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("WARNING"), QStringLiteral("Wrong value"),
                    QMessageBox::Ok, this);
    LetTextBeCopied(box);
    box.exec();
  }
  showingModel_ = true;
  const QString fromText = QString::fromStdString(model_.FromText());
  const QString toText = QString::fromStdString(model_.ToText());
  // A box whose text already matches is left alone, so no textChanged fires and the operator's
  // cursor stays in place.
  if (from_->text() != fromText) from_->setText(fromText);
  if (to_->text() != toText) to_->setText(toText);
  showingModel_ = false;
}

DumpArea DumpAreaDialog::Area() const {
  // The check box is read only for NAND, so the NOR dialog's disabled box never sets the flag.
  return {model_.FromAddress(), model_.ToAddress(), kind_ == DumpKind::Nand && erase_->isChecked()};
}

}  // namespace qnv::app
