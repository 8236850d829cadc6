#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <optional>
#include <string_view>

namespace qnv::app {

// The colour log. Texts are appended exactly as given: "\n", "\r\n" and "\r"
// end a line, a text without a line break is continued by the next append,
// and the view follows the end. Appending costs the same however long the
// log has grown.
class LogView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit LogView(QWidget* parent = nullptr);

  // No colour: the automatic text colour of the palette.
  void Append(std::string_view text, std::optional<QColor> colour = std::nullopt);

  // The log as the operator reads it, a final line break included.
  QString Text() const;
  int LineCount() const;
  QString LastLine() const;

 private:
  QTextCursor end_;
  // A line break that ended the last text is written together with the next
  // text. Closing a line on its own makes the text layout look for the
  // widest line again over the whole log, which would make each line cost
  // more the longer the log grows.
  bool pendingLineBreak_ = false;
  // The previous text ended with "\r": a "\n" that starts the next one
  // belongs to the same line break.
  bool pendingCarriageReturn_ = false;
};

}  // namespace qnv::app
