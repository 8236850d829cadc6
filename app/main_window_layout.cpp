// The controls of the main window, arranged top to bottom as the template
// lays them out, sized in dialog units of the window font.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/dialog_units.h"
#include "app/downloader_dlg.h"
#include "app/log_view.h"

namespace qnv::app {

template <class W>
W* CDownloaderDlg::Register(int controlId, W* widget) {
  widget->setObjectName(QString::number(controlId));
  widget->setProperty(ctl::kIdProperty, controlId);
  controls_[controlId] = widget;
  if constexpr (std::is_base_of_v<QPushButton, W>) {
    // Enter is the window's own key (see keyPressEvent).
    widget->setAutoDefault(false);
  }
  return widget;
}

void CDownloaderDlg::BuildControls() {
  const DialogUnits du(font());
  const int rowHeight = du.Y(12);
  const int buttonWidth = du.X(52);
  const int infoWidth = du.X(24);
  const int radioWidth = du.X(10);

  auto button = [&](int id, const char* caption, int width = 0) {
    auto* b = Register(id, new QPushButton(QString::fromUtf8(caption), this));
    b->setFixedHeight(rowHeight);
    if (width > 0) b->setFixedWidth(width);
    return b;
  };
  auto edit = [&](int id, int width = 0) {
    auto* e = Register(id, new QLineEdit(this));
    e->setFixedHeight(rowHeight);
    if (width > 0) e->setFixedWidth(width);
    return e;
  };
  auto radio = [&](int id, const char* caption = "") {
    auto* r = Register(id, new QRadioButton(QString::fromUtf8(caption), this));
    return r;
  };
  auto label = [&](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
  auto statusBox = [&](int id, int width) {
    auto* box = Register(id, new QTextEdit(this));
    box->setReadOnly(true);
    box->setFixedSize(width, rowHeight);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QTextEdit::NoWrap);
    box->document()->setDocumentMargin(1);
    box->setEnabled(false);
    return box;
  };

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(du.X(4), du.Y(3), du.X(4), du.Y(4));
  root->setSpacing(du.Y(2));

  // Top strip and "Main Menu" on the left, the progress bar on the right.
  auto* upper = new QHBoxLayout;
  upper->setSpacing(du.X(3));
  auto* left = new QVBoxLayout;
  left->setSpacing(du.Y(2));
  upper->addLayout(left, 1);
  root->addLayout(upper);

  // --- Top strip ---
  auto* top = new QHBoxLayout;
  top->setSpacing(du.X(3));
  auto* configuration = new QGroupBox(QStringLiteral("Configuration"), this);
  auto* configGrid = new QGridLayout(configuration);
  configGrid->setContentsMargins(du.X(3), du.Y(2), du.X(3), du.Y(2));
  configGrid->setVerticalSpacing(du.Y(1));
  comBox_ = Register(ctl::COM_BOX, new QComboBox(configuration));
  for (int i = 1; i <= 50; ++i) comBox_->addItem(QStringLiteral("COM%1").arg(i));
  comBox_->setMaxVisibleItems(12);
  baudBox_ = Register(ctl::BAUD_BOX, new QComboBox(configuration));
  baudBox_->addItems({QStringLiteral("115K"), QStringLiteral("460K"), QStringLiteral("921K")});
  comBox_->setCurrentIndex(-1);
  baudBox_->setCurrentIndex(-1);
  for (QComboBox* box : {comBox_, baudBox_}) {
    box->setFixedSize(du.X(42), rowHeight);
  }
  configGrid->addWidget(label("COM"), 0, 0);
  configGrid->addWidget(comBox_, 0, 1);
  configGrid->addWidget(label("Baud"), 1, 0);
  configGrid->addWidget(baudBox_, 1, 1);
  top->addWidget(configuration);

  auto* actions = new QVBoxLayout;
  actions->setSpacing(du.Y(2));
  auto* actionRow = new QHBoxLayout;
  actionRow->addWidget(button(ctl::DL_BOOTLOADER, "DL. Bootloader"));
  actionRow->addWidget(button(ctl::ER_BOOTLOADER, "Er. Bootloader"));
  auto* start = button(ctl::START, "&START");
  start->setFixedHeight(du.Y(14));
  actionRow->addWidget(start);
  actionRow->addWidget(button(ctl::DISCONNECT, "Disconnect"));
  actions->addLayout(actionRow);

  auto* operationRow = new QHBoxLayout;
  auto* operation = new QGroupBox(QStringLiteral(" Operation "), this);
  auto* cableRow = new QHBoxLayout(operation);
  cableRow->setContentsMargins(du.X(3), du.Y(1), du.X(3), du.Y(1));
  cableGroup_ = new QButtonGroup(this);
  cableGroup_->addButton(
      Register(ctl::BY_UART, new QRadioButton(QStringLiteral(" by UART"), operation)), 0);
  cableGroup_->addButton(
      Register(ctl::BY_USB, new QRadioButton(QStringLiteral(" by USB"), operation)), 1);
  cableRow->addWidget(cableGroup_->button(0));
  cableRow->addWidget(cableGroup_->button(1));
  operationRow->addWidget(operation, 1);
  operationRow->addWidget(button(ctl::DOWNLOAD, "&DOWNLOAD"), 0, Qt::AlignBottom);
  operationRow->addWidget(button(ctl::CANCEL, "&Cancel"), 0, Qt::AlignBottom);
  actions->addLayout(operationRow);
  top->addLayout(actions, 1);
  left->addLayout(top);

  // --- "Main Menu": one row per download item ---
  auto* mainMenu = new QGroupBox(QStringLiteral("Main Menu"), this);
  auto* rows = new QVBoxLayout(mainMenu);
  rows->setContentsMargins(du.X(3), du.Y(2), du.X(3), du.Y(2));
  rows->setSpacing(du.Y(1));
  itemGroup_ = new QButtonGroup(this);
  for (int index = 0; index < 11; ++index) {
    const int id = ctl::kItemRadios[index];
    // "Radio14" is the template's caption; the narrow button never shows it.
    auto* r = radio(id, id == ctl::RADIO_ALL_NOR_NAND ? "Radio14" : "");
    r->setFixedWidth(radioWidth);
    itemGroup_->addButton(r, index);
  }
  auto itemRadio = [&](int id) { return controls_[id]; };
  auto newRow = [&] {
    auto* row = new QHBoxLayout;
    row->setSpacing(du.X(3));
    rows->addLayout(row);
    return row;
  };
  auto fileRow = [&](int radioId, int buttonId, const char* caption, int pathId, int infoId) {
    auto* row = newRow();
    row->addWidget(itemRadio(radioId));
    row->addWidget(button(buttonId, caption, buttonWidth));
    row->addWidget(edit(pathId), 1);
    if (infoId) {
      row->addWidget(button(infoId, "INFO", infoWidth));
    } else {
      row->addSpacing(infoWidth);
    }
  };
  auto manualRow = [&](int radioId, int buttonId, int addressId, int pathId) {
    auto* row = newRow();
    row->addWidget(itemRadio(radioId));
    row->addWidget(button(buttonId, "Ch. File", buttonWidth));
    row->addWidget(label("0 x"));
    row->addWidget(edit(addressId, du.X(40)));
    row->addWidget(edit(pathId), 1);
    row->addSpacing(infoWidth);
  };
  auto textRow = [&](int radioId, const char* text) {
    auto* row = newRow();
    row->addWidget(itemRadio(radioId));
    row->addWidget(label(text), 1);
    return row;
  };

  {  // NOR
    auto* row = newRow();
    row->addSpacing(radioWidth);
    auto* caption = label("NOR Flash");
    caption->setFixedWidth(buttonWidth);
    row->addWidget(caption);
    row->addWidget(statusBox(ctl::NOR_STATUS, du.X(96)));
    row->addStretch(1);
    row->addWidget(button(ctl::NOR_DUMP, "NOR Dump", buttonWidth));
  }
  manualRow(ctl::RADIO_NOR_MANUAL, ctl::NOR_CHOOSE_FILE, ctl::ADDRESS_NOR, ctl::PATH_NOR_MANUAL);
  fileRow(ctl::RADIO_IMGSET, ctl::IMGSET, "&Imgset", ctl::PATH_IMGSET, ctl::INFO_IMGSET);
  fileRow(ctl::RADIO_CALSET, ctl::CALSET, "Calset", ctl::PATH_CALSET, ctl::INFO_CALSET);
  {
    auto* row = textRow(ctl::RADIO_ALL_NOR, "All Images Download to NOR");
    row->addWidget(
        Register(ctl::INCLUDE_CALSET, new QCheckBox(QStringLiteral("Include Calset Data"), this)));
  }
  {  // NAND
    auto* row = newRow();
    row->addSpacing(radioWidth);
    auto* caption = label("NAND Flash");
    caption->setFixedWidth(buttonWidth);
    row->addWidget(caption);
    row->addWidget(statusBox(ctl::NAND_STATUS, du.X(96)));
    row->addStretch(1);
    row->addWidget(button(ctl::NAND_DUMP, "NAND Dump", buttonWidth));
    row->addWidget(button(ctl::NAND_ERASE, "NAND Erase", buttonWidth));
  }
  manualRow(ctl::RADIO_NAND_MANUAL, ctl::NAND_CHOOSE_FILE, ctl::ADDRESS_NAND,
            ctl::PATH_NAND_MANUAL);
  fileRow(ctl::RADIO_RSRC1, ctl::RSRC1, "Rsrc1", ctl::PATH_RSRC1, ctl::INFO_RSRC1);
  fileRow(ctl::RADIO_RSRC2, ctl::RSRC2, "Rsrc2", ctl::PATH_RSRC2, ctl::INFO_RSRC2);
  fileRow(ctl::RADIO_FILESYSTEM, ctl::FILESYSTEM, "File System", ctl::PATH_HVZ, ctl::INFO_HVZ);
  fileRow(ctl::RADIO_HVZ, ctl::HVZ_DOWNLOAD, "HVZ Download", ctl::PATH_ENTIRE_FLASH, 0);
  textRow(ctl::RADIO_ALL_NOR_NAND, "All Images Download to NOR + NAND");
  textRow(ctl::RADIO_ALL_NAND, "All Images Download to NAND");
  left->addWidget(mainMenu, 1);

  progress_ = Register(ctl::PROGRESS, new QProgressBar(this));
  progress_->setOrientation(Qt::Vertical);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(du.X(10));
  upper->addWidget(progress_);

  // --- File information line ---
  auto* fileLine = new QHBoxLayout;
  fileLine->setSpacing(du.X(3));
  fileLine->addWidget(label("Filename"));
  fileLine->addWidget(edit(ctl::FILENAME), 3);
  fileLine->addWidget(label("File Size"));
  fileLine->addWidget(edit(ctl::FILE_SIZE), 2);
  fileLine->addWidget(label("CheckSum"));
  fileLine->addWidget(edit(ctl::CHECKSUM), 2);
  root->addLayout(fileLine);

  // --- The log across the bottom ---
  log_ = Register(ctl::LOG, new LogView(this));
  log_->setFixedHeight(du.Y(86));
  root->addWidget(log_);

  // --- Hidden controls, never shown, in the lower middle ---
  auto* exitButton = Register(ctl::EXIT, new QPushButton(QStringLiteral("&Exit"), this));
  exitButton->setDefault(true);
  auto* unitCounter = edit(ctl::UNIT_COUNTER);
  unitCounter->setEnabled(false);
  auto* connectionStatus = statusBox(ctl::CONNECTION_STATUS, du.X(60));
  auto* timeGroup = new QGroupBox(QStringLiteral(" TIME "), this);
  auto* timeBox = Register(ctl::TIME_BOX, new QLineEdit(timeGroup));
  QWidget* hidden[] = {
      exitButton,
      button(ctl::NOR_ALL_SECTORS_ERASE, "NOR All Sectors Erase"),
      button(ctl::HVZ_FORMAT, "HVZ Format"),
      button(ctl::RKD_FORMAT, "RKD_Format"),
      button(ctl::CHECK_BAD_BLOCK, "Check Bad block "),
      button(ctl::ABOUT, "About"),
      button(ctl::D583, "QNV - D583 Downloader"),
      Register(ctl::AUTO_ALL_DOWNLOAD, new QCheckBox(QStringLiteral("Auto All Download"), this)),
      Register(ctl::REBOOT, new QCheckBox(QStringLiteral("Reboot"), this)),
      Register(ctl::INCLUDE_BOOTLOADER, new QCheckBox(QStringLiteral("Include Bootloader"), this)),
      Register(ctl::HW_ECC, new QCheckBox(QStringLiteral("HW ECC"), this)),
      connectionStatus,
      unitCounter,
      edit(ctl::DOWNLOAD_COUNT),
      timeGroup,
  };
  const QPoint lowerMiddle(du.X(140), du.Y(200));
  for (QWidget* w : hidden) {
    w->hide();
    w->move(lowerMiddle);
  }
  timeBox->setGeometry(du.X(4), du.Y(10), du.X(50), rowHeight);
  timeBox->hide();

  // Hidden rows and disabled controls of the template.
  for (int id : {ctl::RADIO_RSRC2, ctl::RADIO_HVZ, ctl::RSRC2, ctl::HVZ_DOWNLOAD, ctl::INFO_RSRC2,
                 ctl::PATH_RSRC2, ctl::PATH_ENTIRE_FLASH}) {
    controls_[id]->hide();
  }
  for (int id : {ctl::RADIO_RSRC2, ctl::RSRC2, ctl::INFO_RSRC2, ctl::PATH_RSRC2,
                 ctl::NOR_ALL_SECTORS_ERASE, ctl::CHECK_BAD_BLOCK, ctl::REBOOT,
                 ctl::INCLUDE_BOOTLOADER, ctl::HW_ECC, ctl::CONNECTION_STATUS}) {
    controls_[id]->setEnabled(false);
  }

  // The About button's own colours: dark red face, blue text.
  QPalette aboutPalette = controls_[ctl::ABOUT]->palette();
  aboutPalette.setColor(QPalette::Button, QColor(128, 0, 0));
  aboutPalette.setColor(QPalette::ButtonText, QColor(0, 0, 255));
  controls_[ctl::ABOUT]->setPalette(aboutPalette);
}

}  // namespace qnv::app
