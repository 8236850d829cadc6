#include "app/log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>

namespace qnv::app {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent), end_(document()) {
  setReadOnly(true);
  setUndoRedoEnabled(false);  // the undo stack would grow with every append
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void LogView::Append(std::string_view text, std::optional<QColor> colour) {
  const QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString out;
  out.reserve(in.size());
  qsizetype i = 0;
  if (pendingCarriageReturn_ && !in.isEmpty() && in.front() == QLatin1Char('\n')) i = 1;
  if (!in.isEmpty()) pendingCarriageReturn_ = false;
  for (; i < in.size(); ++i) {
    const QChar c = in[i];
    if (c == QLatin1Char('\r')) {
      out += QLatin1Char('\n');
      if (i + 1 < in.size() && in[i + 1] == QLatin1Char('\n')) {
        ++i;
      } else if (i + 1 == in.size()) {
        pendingCarriageReturn_ = true;
      }
    } else {
      out += c;
    }
  }
  if (pendingLineBreak_ && !out.isEmpty()) {
    out.prepend(QLatin1Char('\n'));
    pendingLineBreak_ = false;
  }
  if (out.endsWith(QLatin1Char('\n'))) {
    out.chop(1);
    pendingLineBreak_ = true;
  }
  if (out.isEmpty()) return;

  QTextCharFormat format;
  if (colour) format.setForeground(*colour);
  end_.movePosition(QTextCursor::End);
  end_.insertText(out, format);

  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

QString LogView::Text() const {
  QString text = toPlainText();
  if (pendingLineBreak_) text += QLatin1Char('\n');
  return text;
}

int LogView::LineCount() const {
  return blockCount() + (pendingLineBreak_ ? 1 : 0);
}

QString LogView::LastLine() const {
  return pendingLineBreak_ ? QString() : document()->lastBlock().text();
}

}  // namespace qnv::app
