/*
 * Implements the colour log, where any thread appends but only the window thread writes. Append
 * queues each piece under the mutex and arranges one flush: posted at once when the piece holds a
 * line break, otherwise after the short timer. Flush takes the whole queue and turns each line
 * break into a single '\n'. A trailing '\r' or line break is held over to the next piece.
 * Same-colour neighbours are merged and inserted at the end in one edit block. Reading, clearing,
 * saving and the menu all flush first, so they see everything appended.
 */
#include "app/log_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QThread>
#include <memory>

#include "app/message_box.h"
#include "session/plain_log_text.h"

namespace qnv::app {

QString WithVisibleControls(const QString& text) {
  QString out = text;
  // Every control is in the basic plane, so one UTF-16 unit at a time will do.
  for (QChar& c : out) c = QChar(static_cast<char16_t>(VisibleControl(c.unicode())));
  return out;
}

// end_ is a cursor of its own, so writing never moves the operator's cursor or selection.
LogView::LogView(QWidget* parent) : QPlainTextEdit(parent), end_(document()) {
  setReadOnly(true);
  setUndoRedoEnabled(false);  // the undo stack would grow with every append
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushDelayMs);
  connect(&flushTimer_, &QTimer::timeout, this, &LogView::Flush);

  saveAction_ = new QAction(QStringLiteral("Save Log As..."), this);
  saveAction_->setObjectName(QStringLiteral("saveLogAs"));
  connect(saveAction_, &QAction::triggered, this, [this] { (void)SaveAs(); });
  clearAction_ = new QAction(QStringLiteral("Clear"), this);
  clearAction_->setObjectName(QStringLiteral("clearLog"));
  connect(clearAction_, &QAction::triggered, this, &LogView::Clear);

  saveFolder_ = QDir::homePath();
  chooseSaveFile = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Log As"), suggested,
        QStringLiteral("Log files (*.log);;Text files (*.txt);;All files (*)"));
  };
}

void LogView::Append(std::string_view text, std::optional<QColor> colour) {
  // An empty text changes nothing, not even a pending "\r".
  if (text.empty()) return;
  Piece piece{QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), colour};
  // The test runs on the raw bytes, so a lone '\r' also counts as a line break.
  const bool lineBreak = text.find_first_of("\r\n") != std::string_view::npos;
  bool postFlush = false;
  bool startTimer = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(piece));
    // With a flush already posted, this piece rides on it, and no second post or timer is needed.
    if (flushPosted_) return;
    // A finished line is written as soon as the window thread takes its
    // events; the rest of a line waits for the timer or the line's end.
    if (lineBreak) {
      postFlush = flushPosted_ = true;
    } else if (!timerRequested_) {
      startTimer = timerRequested_ = true;
    }
  }
  if (postFlush) {
    QMetaObject::invokeMethod(this, &LogView::Flush, Qt::QueuedConnection);
  } else if (startTimer) {
    // A QTimer is started from the thread it lives in, so any other thread posts the start
    // instead.
    if (QThread::currentThread() == thread()) {
      flushTimer_.start();
    } else {
      QMetaObject::invokeMethod(
          this, [this] { flushTimer_.start(); }, Qt::QueuedConnection);
    }
  }
}

QString LogView::Normalise(const QString& in) {
  QString out;
  out.reserve(in.size() + 1);
  qsizetype i = 0;
  // A text of a byte order mark alone decodes to nothing.
  if (pendingCarriageReturn_ && !in.isEmpty() && in.front() == QLatin1Char('\n')) i = 1;
  pendingCarriageReturn_ = false;
  for (; i < in.size(); ++i) {
    const QChar c = in[i];
    if (c == QLatin1Char('\r')) {
      out += QLatin1Char('\n');
      if (i + 1 < in.size() && in[i + 1] == QLatin1Char('\n')) {
        ++i;
      } else if (i + 1 == in.size()) {
        // A '\r' that ends the text may be the first half of a '\r\n' split over two appends.
        pendingCarriageReturn_ = true;
      }
    } else {
      out += c;
    }
  }
  out = WithVisibleControls(out);
  if (pendingLineBreak_ && !out.isEmpty()) {
    out.prepend(QLatin1Char('\n'));
    pendingLineBreak_ = false;
  }
  if (out.endsWith(QLatin1Char('\n'))) {
    out.chop(1);
    // Trace: 'ab\n' gives 'ab' and a held-back break, and a following 'cd' gives '\ncd'.
    pendingLineBreak_ = true;
  }
  return out;
}

void LogView::Flush() {
  writing_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the swap holds the lock, so appenders never wait for the document work. writing_ was
    // emptied first, which keeps its storage.
    writing_.swap(pending_);
    flushPosted_ = false;
    timerRequested_ = false;
  }
  // The timer's pieces are being written now, so a later timeout would find nothing.
  flushTimer_.stop();
  if (writing_.empty()) return;

  // Neighbouring texts of one colour go into the document as one.
  runs_.clear();
  for (const Piece& piece : writing_) {
    QString out = Normalise(piece.text);
    // A piece such as a lone '\n', whose break is held back, adds no run.
    if (out.isEmpty()) continue;
    if (!runs_.empty() && runs_.back().colour == piece.colour) {
      runs_.back().text += out;
    } else {
      runs_.push_back({std::move(out), piece.colour});
    }
  }
  writing_.clear();
  if (runs_.empty()) return;

  end_.movePosition(QTextCursor::End);
  end_.beginEditBlock();
  for (const Piece& run : runs_) {
    QTextCharFormat format;
    if (run.colour) format.setForeground(*run.colour);
    end_.insertText(run.text, format);
  }
  end_.endEditBlock();
  runs_.clear();

  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

QString LogView::Text() {
  Flush();
  QString text = toPlainText();
  // The held-back break is not in the document yet, so it is added here. LineCount likewise counts
  // it as one more line, and LastLine is then the empty line after it.
  if (pendingLineBreak_) text += QLatin1Char('\n');
  return text;
}

int LogView::LineCount() {
  Flush();
  return blockCount() + (pendingLineBreak_ ? 1 : 0);
}

QString LogView::LastLine() {
  Flush();
  return pendingLineBreak_ ? QString() : document()->lastBlock().text();
}

void LogView::Clear() {
  // What was collected before the Clear goes with the rest.
  Flush();
  clear();
  // The old cursor is replaced by one on the emptied document, and no held-back break carries over
  // into the next text.
  end_ = QTextCursor(document());
  pendingLineBreak_ = false;
}

QString LogView::SaveTo(const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QByteArray bytes = Text().toUtf8();
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    // A short write discards the temporary file and leaves any existing file untouched.
    file.cancelWriting();
    return error;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

QString LogView::DefaultSaveName() {
  return QStringLiteral("qnvdl-%1.log")
      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

bool LogView::SaveAs() {
  // Suggests the default name in the folder of the last save; an empty answer means cancelled.
  const QString path = chooseSaveFile(QDir(saveFolder_).filePath(DefaultSaveName()));
  if (path.isEmpty()) return false;
  const QString error = SaveTo(path);
  if (!error.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Failure"),
                    QStringLiteral("Cannot save the log to %1\n%2")
                        .arg(WithVisibleControls(QDir::toNativeSeparators(path)), error),
                    QMessageBox::Ok, this);
    LetTextBeCopied(box);
    box.exec();
    return false;
  }
  saveFolder_ = QFileInfo(path).absolutePath();
  return true;
}

QMenu* LogView::CreateContextMenu() {
  QMenu* menu = createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(saveAction_);
  menu->addAction(clearAction_);
  return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu acts on texts collected so far too (Copy, Select All).
  Flush();
  // The menu is owned here and is deleted once exec returns.
  std::unique_ptr<QMenu> menu(CreateContextMenu());
  menu->exec(event->globalPos());
}

}  // namespace qnv::app
