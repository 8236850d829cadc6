/*
 * Builds a modal dialog from a WarningDialog description: each of its lineCount lines becomes a
 * centred label in the description's font, above an OK/Cancel box whose accept and reject roles
 * close the dialog, so the dialog's result tells which button was pressed.
 */
#include "app/warning_dialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qnv::app {

WarningDlg::WarningDlg(const WarningDialog& dialog, QWidget* parent)
    : QDialog(parent), templateId_(dialog.templateId) {
  setWindowTitle(QString::fromUtf8(dialog.caption));
  // The object name carries the template id, so template 138 gives WarningDlg138.
  setObjectName(QStringLiteral("WarningDlg%1").arg(dialog.templateId));
  QFont font(QString::fromUtf8(dialog.fontFamily), dialog.pointSize);
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < dialog.lineCount; ++i) {
    auto* line = new QLabel(QString::fromUtf8(dialog.lines[i]), this);
    line->setFont(font);
    line->setAlignment(Qt::AlignHCenter);
    layout->addWidget(line);
  }
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setModal(true);
}

}  // namespace qnv::app
