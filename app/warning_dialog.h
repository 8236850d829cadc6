#pragma once

#include <QDialog>

#include "session/operator_view.h"

namespace qnv::app {

// The small warning in front of an erase, a format or the boot-loader
// download (templates 131, 138 and 140): its caption, its lines in its own
// font, a default "OK" and a "Cancel" button, and no other logic.
class WarningDlg : public QDialog {
  Q_OBJECT
 public:
  explicit WarningDlg(const WarningDialog& dialog, QWidget* parent = nullptr);
  int TemplateId() const { return templateId_; }

 private:
  int templateId_;
};

}  // namespace qnv::app
