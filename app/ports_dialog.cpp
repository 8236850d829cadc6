/*
 * Edits the map from COM names to device paths. The constructor fills a table from the given map,
 * sorted by COM number, and drops names whose ComPortNumber is not positive. Each row holds a
 * COM-name box, an editable device box offering the discovered devices, and a read-only
 * description that follows the device text. Map() reads the rows back, and accept() refuses
 * duplicate names by showing the error label and leaving the dialog open; ErrorText() returns that
 * message while it is shown. discovered_ feeds the Add button, the device choices and the
 * descriptions.
 */
#include "app/ports_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qnv::app {

namespace {

// Column indexes of the table's three columns.
enum Column { kComColumn, kDeviceColumn, kDescriptionColumn };
// The number of COM names each name box lists, and the upper bound of the Add button's search for
// a free name.
constexpr int kComEntries = 50;

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

PortsDialog::PortsDialog(const platform::PortMap& map,
                         std::vector<platform::SerialDevice> discovered, QWidget* parent)
    : QDialog(parent), discovered_(std::move(discovered)) {
  setObjectName(QStringLiteral("PortsDialog"));
  setWindowTitle(QStringLiteral("Ports"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      QStringLiteral("The device each COM name stands for. An unmapped COMn is /dev/ttyS(n-1)."),
      this));

  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("COM name"), QStringLiteral("Device"), QStringLiteral("What is there")});
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->horizontalHeader()->setSectionResizeMode(kComColumn, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(kDeviceColumn, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(kDescriptionColumn, QHeaderView::Stretch);
  layout->addWidget(table_, 1);

  auto* rowButtons = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("&Add"), this);
  add->setObjectName(QStringLiteral("add"));
  auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
  remove->setObjectName(QStringLiteral("remove"));
  rowButtons->addWidget(add);
  rowButtons->addWidget(remove);
  rowButtons->addStretch(1);
  layout->addLayout(rowButtons);

  error_ = new QLabel(this);
  error_->setStyleSheet(QStringLiteral("color: red"));
  error_->hide();
  layout->addWidget(error_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);

  // Taken names come from Map(), so rows without a device do not count. If COM1 to COM49 are all
  // taken, the loop stops at COM50 whether or not it is free, and accept() then reports any
  // duplicate.
  connect(add, &QPushButton::clicked, this, [this] {
    // The first COM name not in use, with the first device found.
    QSet<QString> used;
    for (const auto& [name, device] : Map()) used.insert(FromStd(name).toUpper());
    int number = 1;
    while (number < kComEntries && used.contains(QStringLiteral("COM%1").arg(number))) ++number;
    AddRow(QStringLiteral("COM%1").arg(number),
           discovered_.empty() ? QString() : FromStd(discovered_.front().device));
    // Puts the cursor on the new row's device cell.
    table_->setCurrentCell(table_->rowCount() - 1, kDeviceColumn);
  });
  connect(remove, &QPushButton::clicked, this, &PortsDialog::RemoveCurrentRow);
  connect(buttons, &QDialogButtonBox::accepted, this, &PortsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PortsDialog::reject);

  // Rows in COM number order.
  std::vector<std::pair<std::string, std::string>> rows(map.begin(), map.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return platform::ComPortNumber(a.first) < platform::ComPortNumber(b.first);
  });
  for (const auto& [name, device] : rows) {
    if (platform::ComPortNumber(name) > 0) AddRow(FromStd(name).toUpper(), FromStd(device));
  }
  resize(620, 320);
}

void PortsDialog::AddRow(const QString& comName, const QString& device) {
  const int row = table_->rowCount();
  table_->insertRow(row);

  auto* names = new QComboBox(table_);
  for (int i = 1; i <= kComEntries; ++i) names->addItem(QStringLiteral("COM%1").arg(i));
  // A name outside COM1 to COM50, such as COM60, is appended so the box can still show it.
  if (names->findText(comName) < 0) names->addItem(comName);
  names->setCurrentText(comName);
  table_->setCellWidget(row, kComColumn, names);

  auto* devices = new QComboBox(table_);
  devices->setEditable(true);
  // With NoInsert, typed text becomes the current text without being added to the list.
  devices->setInsertPolicy(QComboBox::NoInsert);
  for (const platform::SerialDevice& found : discovered_) {
    if (found.kind == platform::PortKind::Missing ||
        found.kind == platform::PortKind::PseudoTerminal)
      continue;  // entries of the map itself, not devices found
    devices->addItem(FromStd(found.device));
    devices->setItemData(devices->count() - 1, FromStd(platform::PortLabel(found)),
                         Qt::ToolTipRole);
    // The stable by-id name is offered as a second entry for the same device, with the same
    // tooltip.
    if (!found.byId.empty()) {
      devices->addItem(FromStd(found.byId));
      devices->setItemData(devices->count() - 1, FromStd(platform::PortLabel(found)),
                           Qt::ToolTipRole);
    }
  }
  // On an editable box this sets the edit text even when the path is not in the list.
  devices->setCurrentText(device);
  table_->setCellWidget(row, kDeviceColumn, devices);

  auto* description = new QTableWidgetItem;
  description->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  table_->setItem(row, kDescriptionColumn, description);
  // The row is found by its widget each time, because Remove shifts row indexes after the row is
  // created.
  connect(devices, &QComboBox::currentTextChanged, this, [this, devices] {
    for (int r = 0; r < table_->rowCount(); ++r) {
      if (table_->cellWidget(r, kDeviceColumn) == devices) ShowDescription(r);
    }
  });
  ShowDescription(row);
}

void PortsDialog::ShowDescription(int row) {
  const auto* devices = qobject_cast<QComboBox*>(table_->cellWidget(row, kDeviceColumn));
  // An empty or blank path leaves the description empty.
  const std::string path = devices->currentText().trimmed().toStdString();
  QString text;
  if (!path.empty()) {
    const platform::SerialDevice device = platform::DescribePortPath(path, discovered_);
    const std::string label = platform::PortLabel(device);
    // The label without the path that the row shows already.
    text = label.size() > device.device.size() + 2 ? FromStd(label.substr(device.device.size() + 2))
                                                   : QString();
    if (text.isEmpty() && device.kind == platform::PortKind::Serial) text = "serial port";
    if (text.isEmpty() && device.kind == platform::PortKind::Usb) text = "USB serial port";
    // A stable name shows which device it stands for now.
    if (device.device != path) text = FromStd(device.device) + (text.isEmpty() ? "" : ", ") + text;
  }
  table_->item(row, kDescriptionColumn)->setText(text);
}

void PortsDialog::RemoveCurrentRow() {
  const int row = table_->currentRow();
  // currentRow() is -1 when no row is current; then nothing is removed.
  if (row >= 0) table_->removeRow(row);
}

platform::PortMap PortsDialog::Map() const {
  platform::PortMap map;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const auto* names = qobject_cast<QComboBox*>(table_->cellWidget(row, kComColumn));
    const auto* devices = qobject_cast<QComboBox*>(table_->cellWidget(row, kDeviceColumn));
    const QString device = devices->currentText().trimmed();
    // Rows without a device are left out. If two rows share a COM name, the later one wins in the
    // map.
    if (!device.isEmpty()) map[names->currentText().toStdString()] = device.toStdString();
  }
  return map;
}

QString PortsDialog::ErrorText() const {
  return error_->isHidden() ? QString() : error_->text();
}

void PortsDialog::accept() {
  QSet<QString> seen;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const auto* names = qobject_cast<QComboBox*>(table_->cellWidget(row, kComColumn));
    const auto* devices = qobject_cast<QComboBox*>(table_->cellWidget(row, kDeviceColumn));
    // Blank-device rows are skipped here just as Map() skips them, so they may repeat a name
    // without error.
    if (devices->currentText().trimmed().isEmpty()) continue;
    // Names are compared as exact text, and the first repeat found stops the check.
    if (seen.contains(names->currentText())) {
      error_->setText(names->currentText() + QStringLiteral(" is given twice; keep one row."));
      error_->show();
      return;
    }
    seen.insert(names->currentText());
  }
  QDialog::accept();
}

}  // namespace qnv::app
