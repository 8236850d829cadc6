/*
 * Builds two small fixed-size information dialogs, each with a default button that accepts. Both
 * set their font first, because their DialogUnits read that font to turn template sizes into
 * pixels. The final size is the template size grown to the layout's size hint, so no text is
 * clipped.
 */
#include "app/info_dialogs.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_icon.h"
#include "app/dialog_units.h"
#include "app/window_fonts.h"

namespace qnv::app {

CVersionInfoDlg::CVersionInfoDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("100"));
  setWindowTitle(QStringLiteral("QNV-QM48 Downloader Version Information"));
  setFont(TemplateFont(QStringLiteral("굴림"), 9));
  const DialogUnits du(font());

  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(32, 32));
  auto* name = new QLabel(QStringLiteral("QNV-QM48 Downloader"), this);
  auto* year =
      new QLabel(QStringLiteral("Copyright (C) %1").arg(QDate::currentDate().year()), this);
  auto* ok = new QPushButton(QStringLiteral("확인"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(year);
  auto* row = new QHBoxLayout(this);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  row->addWidget(ok, 0, Qt::AlignTop);
  setFixedSize(du.Size(235, 55).expandedTo(sizeHint()));
}

CHistoryDlg::CHistoryDlg(QWidget* parent) : QDialog(parent) {
  // The object names, and the heading's controlId property, carry template and control numbers.
  setObjectName(QStringLiteral("136"));
  setWindowTitle(QStringLiteral("About Orvalle Downloader"));
  setFont(TemplateFont(QStringLiteral("Tahoma"), 10));
  const DialogUnits du(font());

  auto* heading = new QLabel(QStringLiteral("@History"), this);
  heading->setObjectName(QStringLiteral("1098"));
  heading->setProperty("controlId", 1098);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  // Each history entry is a fixed text shown in a label of its own, in order.
  for (const char* line : {"2006.02.13 - v0.1      # Available NOR Flash Download",
                           "2006.03.25 - v0.2      # Available LinkNAND Download",
                           "# Change LinkNAND base address "}) {
    layout->addWidget(new QLabel(QString::fromUtf8(line), this));
  }
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // Width and height each take the larger of the template size and the size hint.
  setFixedSize(du.Size(231, 90).expandedTo(sizeHint()));
}

}  // namespace qnv::app
