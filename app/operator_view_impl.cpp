// The operator view of the main window: log, status boxes, area marks,
// control states, progress and message boxes. Every operation may be called
// from the worker thread and is carried out on the window thread.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTextEdit>
#include <algorithm>
#include <memory>

#include "app/area_marks.h"
#include "app/control_ids.h"
#include "app/downloader_dlg.h"
#include "app/item_controls.h"
#include "app/log_view.h"
#include "app/message_box.h"
#include "app/warning_dialog.h"

namespace qnv::app {

namespace {

// Message texts may come from files (build information): controls are shown.
QString FromStd(std::string_view text) {
  return WithVisibleControls(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Colours of the log's colour indices 0..4.
QColor LogColour(int index) {
  switch (index) {
    case 1:
    case 3:
      return QColor(0, 0, 255);
    case 2:
    case 4:
      return QColor(255, 0, 0);
    default:
      return QColor(0, 0, 0);
  }
}

// Controls that start or configure a job.
constexpr int kJobControls[] = {
    ctl::DOWNLOAD,        ctl::NAND_ERASE,      ctl::ER_BOOTLOADER,    ctl::NOR_ALL_SECTORS_ERASE,
    ctl::NOR_DUMP,        ctl::NAND_DUMP,       ctl::HVZ_FORMAT,       ctl::RKD_FORMAT,
    ctl::CHECK_BAD_BLOCK, ctl::NOR_CHOOSE_FILE, ctl::NAND_CHOOSE_FILE, ctl::ADDRESS_NOR,
    ctl::ADDRESS_NAND};

}  // namespace

// --- Log ---

// The log takes appends from any thread without waiting for the window
// thread; like every other call, they are dropped once the job is cancelled
// or the window closes.
void CDownloaderDlg::AppendLog(std::string_view text) {
  if (!caller_.Drops()) DoAppend(text, 0, true);
}

void CDownloaderDlg::ShowPortOpenHint(std::string_view hint) {
  // Lines of their own, indented like the step lines above them.
  std::string text;
  size_t start = 0;
  while (start <= hint.size()) {
    const size_t end = std::min(hint.find('\n', start), hint.size());
    text += "\n      " + std::string(hint.substr(start, end - start));
    start = end + 1;
  }
  AppendLogColor(text, LOG_RED);
}

void CDownloaderDlg::AppendLogColor(std::string_view text, int colour) {
  if (colour == LOG_UNIT_COUNTER) {
    caller_.Call([this, t = std::string(text), colour] { DoAppend(t, colour, false); });
  } else if (!caller_.Drops()) {
    DoAppend(text, colour, false);
  }
}

// Any thread for the log; the window thread for the unit counter box.
void CDownloaderDlg::DoAppend(std::string_view text, int colour, bool automatic) {
  if (!automatic && colour == LOG_UNIT_COUNTER) {
    ControlAs<QLineEdit>(ctl::UNIT_COUNTER)->setText(FromStd(text) + QLatin1Char('\r'));
    return;
  }
  if (automatic) {
    log_->Append(text);
  } else {
    log_->Append(text, LogColour(colour));
  }
  if (onLogText) onLogText(text);
}

// --- Status boxes and area marks ---

void CDownloaderDlg::SetStatusBox(std::string_view text, StatusBoxStyle style) {
  if (!StatusBoxFlash(style)) return;
  caller_.Call([this, t = FromStd(text), style] { DoSetStatusBox(t, style); });
}

void CDownloaderDlg::DoSetStatusBox(const QString& text, StatusBoxStyle style) {
  const bool nor = StatusBoxFlash(style) == Flash::Nor;
  const bool blue = style == StatusBoxStyle::NorBlue || style == StatusBoxStyle::NandBlue;
  auto* box = ControlAs<QTextEdit>(nor ? ctl::NOR_STATUS : ctl::NAND_STATUS);
  QTextCharFormat format;
  format.setFontWeight(QFont::Bold);
  format.setForeground(blue ? QColor(0, 0, 255) : QColor(255, 0, 0));
  box->clear();
  QTextCursor cursor(box->document());
  cursor.insertText(text, format);
}

void CDownloaderDlg::MarkAreaButton(Flash flash, int mark, uint32_t address) {
  const int id = AreaButtonFor(flash, address);
  if (id == 0 || (mark != 0 && mark != 1)) return;
  caller_.Call([this, id, mark] {
    QWidget* button = Control(id);
    button->setFont(mark == 0 ? fonts_.markZero : fonts_.markOne);
    button->repaint();
  });
}

void CDownloaderDlg::RestoreAreaFonts() {
  for (int id : kAreaButtons) Control(id)->setFont(fonts_.areaNormal);
}

// --- Control states ---

void CDownloaderDlg::SetEnabled(std::initializer_list<int> ids, bool enabled) {
  for (int id : ids) Control(id)->setEnabled(enabled);
}

void CDownloaderDlg::EnterBusyState() {
  caller_.Call([this] { DoEnterBusy(); });
}

void CDownloaderDlg::DoEnterBusy() {
  busy_ = true;
  for (int id : kJobControls) Control(id)->setEnabled(false);
  SetEnabled({ctl::CANCEL, ctl::DL_BOOTLOADER, ctl::HVZ_DOWNLOAD, ctl::COM_BOX, ctl::PORTS,
              ctl::BAUD_BOX, ctl::START, ctl::DISCONNECT},
             false);
  for (int id : kAreaButtons) Control(id)->setEnabled(false);
}

void CDownloaderDlg::EnterIdleState() {
  caller_.Call([this] { DoEnterIdle(); });
}

void CDownloaderDlg::DoEnterIdle() {
  for (int id : kJobControls) Control(id)->setEnabled(true);
  SetEnabled({ctl::DISCONNECT, ctl::HVZ_DOWNLOAD}, true);
  for (int id : kAreaButtons) Control(id)->setEnabled(true);
  SetEnabled({ctl::CANCEL, ctl::DL_BOOTLOADER, ctl::COM_BOX, ctl::PORTS, ctl::BAUD_BOX, ctl::START},
             false);
  RestoreAreaFonts();
  ResetProgressAndFileBoxes();
  DoAppend(" ", LOG_UNIT_COUNTER, false);
  busy_ = false;
  SyncChoicesAfterJob();
}

void CDownloaderDlg::EnterDisconnectedState() {
  caller_.Call([this] { DoEnterDisconnected(); });
}

void CDownloaderDlg::DoEnterDisconnected() {
  for (int id : kJobControls) Control(id)->setEnabled(false);
  SetEnabled({ctl::CANCEL, ctl::DISCONNECT}, false);
  SetEnabled(
      {ctl::DL_BOOTLOADER, ctl::COM_BOX, ctl::PORTS, ctl::BAUD_BOX, ctl::START, ctl::HVZ_DOWNLOAD},
      true);
  for (int id : kAreaButtons) Control(id)->setEnabled(true);
  RestoreAreaFonts();
  // Only the NAND box changes, and it stays red: a blue "Disconnect" would
  // read as a success.
  DoSetStatusBox(QStringLiteral("Disconnect"), StatusBoxStyle::NandRed);
  ResetProgressAndFileBoxes();
  for (const InstructionLine& line : kDisconnectedInstructions) {
    // The black lines are plain appends, as AppendLog writes them.
    DoAppend(line.text, line.colour, line.colour == LOG_BLACK);
  }
  busy_ = false;
  SyncChoicesAfterJob();
}

void CDownloaderDlg::ResetProgressAndFileBoxes() {
  context_.progress.percent = 0;
  progress_->setRange(0, 100);
  progress_->setValue(0);
  for (int id : {ctl::FILE_SIZE, ctl::FILENAME, ctl::CHECKSUM}) {
    ControlAs<QLineEdit>(id)->setText(QStringLiteral(" "));
  }
}

// --- Progress and control texts ---

void CDownloaderDlg::SetProgressPosition(int position) {
  // The bar shows 0..100; a dump that runs past 100 keeps the bar full.
  const int value = position < 0 ? 0 : (position > 100 ? 100 : position);
  if (shown_.ShowsProgress(value)) return;
  caller_.Call([this, value] { progress_->setValue(value); });
}

void CDownloaderDlg::SetControlText(int controlId, std::string_view text) {
  caller_.Call([this, controlId, t = FromStd(text)] {
    QWidget* w = Control(controlId);
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      line->setText(t);
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      rich->setPlainText(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(t);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(t);
    }
  });
}

void CDownloaderDlg::SetField(ViewField field, std::string_view text) {
  SetControlText(ctl::FieldControl(field), text);
}

void CDownloaderDlg::SetItemPath(ItemKey item, std::string_view path) {
  SetControlText(PathBoxOf(item), path);
}

void CDownloaderDlg::SetCancelEnabled(bool enabled) {
  // The job enables Cancel for every piece of a block: a state the window
  // already shows costs no wait.
  if (shown_.ShowsEnabled(ctl::CANCEL, enabled)) return;
  caller_.Call([this, enabled] { Control(ctl::CANCEL)->setEnabled(enabled); });
}

// --- Message boxes ---

void CDownloaderDlg::ShowAppMessage(std::string_view text) {
  caller_.Call([this, t = FromStd(text)] {
    QMessageBox box(QMessageBox::Warning, FromStd(kAppCaption), t, QMessageBox::Ok, this);
    LetTextBeCopied(box);
    box.exec();
  });
}

void CDownloaderDlg::ShowMessage(std::string_view text, std::string_view caption) {
  caller_.Call([this, t = FromStd(text), c = FromStd(caption)] {
    QMessageBox box(QMessageBox::Information, c, t, QMessageBox::Ok, this);
    LetTextBeCopied(box);
    box.exec();
  });
}

bool CDownloaderDlg::Confirm(std::string_view text, std::string_view caption) {
  auto answer = std::make_shared<bool>(false);
  const bool ran = caller_.Call([this, answer, t = FromStd(text), c = FromStd(caption)] {
    QMessageBox box(QMessageBox::Question, c, t, QMessageBox::Yes | QMessageBox::No, this);
    LetTextBeCopied(box);
    box.setDefaultButton(QMessageBox::No);
    *answer = box.exec() == QMessageBox::Yes;
  });
  return ran && *answer;
}

bool CDownloaderDlg::ConfirmWarning(const WarningDialog& dialog) {
  auto answer = std::make_shared<bool>(false);
  // The texts are the program's own constants; the record is copied.
  const bool ran = caller_.Call([this, answer, dialog] {
    WarningDlg box(dialog, this);
    *answer = box.exec() == QDialog::Accepted;
  });
  return ran && *answer;
}

}  // namespace qnv::app
