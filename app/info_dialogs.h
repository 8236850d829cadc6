#pragma once

#include <QDialog>

class QLineEdit;
class QTextEdit;

namespace qnv::app {

// Version information box (template 100).
class CVersionInfoDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CVersionInfoDlg(QWidget* parent = nullptr);
};

// Version history box (template 136).
class CHistoryDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CHistoryDlg(QWidget* parent = nullptr);

 private:
  // An edit and a rich-edit member that the box binds to no control.
  QLineEdit* unusedEdit_ = nullptr;
  QTextEdit* unusedRichEdit_ = nullptr;
};

}  // namespace qnv::app
