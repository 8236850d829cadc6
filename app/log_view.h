#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace qnv::app {

// The text with every control character but line breaks and tabs shown as a
// visible symbol (ESC as U+241B), so text from a file cannot hide in the log
// or a message box.
QString WithVisibleControls(const QString& text);

// The colour log. Texts are appended exactly as given: "\n", "\r\n" and "\r"
// end a line, a text without a line break is continued by the next append,
// and the view follows the end. Appending costs the same however long the
// log has grown.
//
// Appends are collected and written into the view together, in one edit
// block, a few milliseconds after the first of them or as soon as the
// window thread takes events after a line break: laying out the current
// line again for every short text would cost far more than the text itself.
// Everything that reads the log writes the collected texts first.
//
// Its context menu adds "Save Log As..." and "Clear" to the standard Copy
// and Select All; both are safe while a worker appends.
class LogView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit LogView(QWidget* parent = nullptr);

  // Any thread; never waits for the window thread. No colour: the automatic
  // text colour of the palette.
  void Append(std::string_view text, std::optional<QColor> colour = std::nullopt);

  // Window thread: writes the texts collected so far into the view.
  void Flush();

  // The log as the operator reads it, a final line break included. Window
  // thread; each flushes first.
  QString Text();
  int LineCount();
  QString LastLine();

  // Window thread: empties the log, the texts collected so far included.
  // Texts appended later start it anew.
  void Clear();

  // Window thread: writes the log as Text() gives it, UTF-8, into `path`
  // through a temporary file that replaces the file only once it is whole.
  // Empty on success, otherwise the reason.
  QString SaveTo(const QString& path);
  // "Save Log As...": asks for the file (a default name with the date and
  // time, in the folder used last) and saves; a failure shows a box. False
  // when the operator cancelled or the save failed.
  bool SaveAs();
  // The file choice of SaveAs: gets the suggested path, gives the chosen one
  // (empty: cancelled). The file-save dialog unless a test replaces it.
  std::function<QString(const QString& suggested)> chooseSaveFile;
  // "qnvdl-2026-12-15_14-30-05.log" for the current local time.
  static QString DefaultSaveName();

  // The context menu: Copy, Select All, "Save Log As...", "Clear". The
  // caller owns it.
  QMenu* CreateContextMenu();
  QAction* SaveAction() const { return saveAction_; }
  QAction* ClearAction() const { return clearAction_; }

  // A text without a line break is written this long after it came, at the
  // latest once the window thread takes its events.
  static constexpr int kFlushDelayMs = 4;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // A text and its colour, as appended or, merged, as written.
  struct Piece {
    QString text;
    std::optional<QColor> colour;
  };

  // A text as the document takes it, after the line-break rules.
  QString Normalise(const QString& in);

  std::mutex mutex_;
  std::vector<Piece> pending_;   // guarded by mutex_
  bool flushPosted_ = false;     // guarded by mutex_
  bool timerRequested_ = false;  // guarded by mutex_
  QTimer flushTimer_;
  QAction* saveAction_ = nullptr;
  QAction* clearAction_ = nullptr;
  QString saveFolder_;  // the folder of the last save

  // Window thread only, from here on.
  QTextCursor end_;
  std::vector<Piece> writing_;  // kept to reuse its storage
  std::vector<Piece> runs_;     // neighbouring texts of one colour merged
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
