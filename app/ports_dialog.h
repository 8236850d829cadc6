#pragma once

#include <QDialog>
#include <vector>

#include "platform/port_discovery.h"
#include "platform/port_names.h"

class QLabel;
class QTableWidget;

namespace qnv::app {

// Edits the port map: one row per COM name and the device it stands for.
// The devices found on the machine are offered in each row's device box,
// which also takes any path typed in (a simulator's /dev/pts/N). Rows
// without a device are left out; OK refuses a COM name given twice.
class PortsDialog : public QDialog {
  Q_OBJECT
 public:
  PortsDialog(const platform::PortMap& map, std::vector<platform::SerialDevice> discovered,
              QWidget* parent = nullptr);

  // The map as the rows give it.
  platform::PortMap Map() const;

  // A row for `comName` (COM1 .. COM50 or any COMn of the map) and `device`.
  void AddRow(const QString& comName, const QString& device);
  void RemoveCurrentRow();
  QTableWidget* Table() const { return table_; }
  // The text under the table: why OK did not close the dialog.
  QString ErrorText() const;

 public slots:
  void accept() override;

 private:
  void ShowDescription(int row);

  std::vector<platform::SerialDevice> discovered_;
  QTableWidget* table_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace qnv::app
