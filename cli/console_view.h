#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/plain_log.h"
#include "session/operator_view.h"

namespace qnv::cli {

// What the command line writes when the phone leaves download mode, in
// place of the window's button steps.
inline constexpr InstructionLine kCommandLineInstructions[] = {
    {"\n * Download mode has ended", LOG_RED},
    {"\n    Next run: turn off the target phone, run qnvdl-cli with start,", LOG_BLACK},
    {"\n    then turn on the target phone.\n", LOG_BLACK},
};

struct ConsoleSettings {
  bool colour = false;         // ANSI colours in the log
  bool progressBar = false;    // draw the bar on the error stream
  bool logOnTerminal = false;  // the log shares the terminal with the bar
  bool canAsk = false;         // questions may be asked on the input stream
  ConfirmAnswer confirm = ConfirmAnswer::No;
  int columns = 80;
};

// Whether the log is coloured: never/always as asked; auto only on a
// terminal, without NO_COLOR (set and not empty) and not on a dumb terminal.
bool ColourWanted(ColourMode mode, bool outIsTerminal, const char* noColorEnv, const char* termEnv);

// Log text as a console shows it: the window's log takes "\r\n" and a lone
// "\r" as one line break each; every other control character shows escaped
// ("\x1b"), so text from a file cannot steer the terminal.
std::string RenderLogText(std::string_view text);
// The text wrapped in the colour of a log colour index (1/3 blue, 2/4 red,
// others the terminal's own); line breaks stay outside the colour codes.
std::string ColourLogText(std::string_view text, int colour, bool colourOn);
// A message box as one stderr line (continuation lines indented):
// "CAPTION: text\n". The caption is trimmed; empty means the application's.
std::string FormatMessageLine(std::string_view caption, std::string_view text);

struct ProgressSnapshot {
  int percent = 0;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;  // 0 when unknown
  double elapsedSeconds = 0.0;
  std::string name;  // file being written
};
// One progress line, at most columns - 1 characters:
// " 45% [#########-----------]  1.2/2.6 MiB  110.5 KiB/s  0:13 left  name"
std::string FormatProgressLine(const ProgressSnapshot& snapshot, int columns);

// The transfer in hand as the view events tell it: TransferStarted,
// PieceSent, BlockDone and SetProgressPosition update it; a state change
// ends it. Once pieces come, they alone tell the bytes and the percentage.
struct TransferProgress {
  int percent = 0;
  int unitsDone = 0;
  int unitsTotal = 0;
  uint64_t totalBytes = 0;  // the data bytes the transfer sends
  uint64_t bytesSent = 0;   // from the block events
  bool piecesSeen = false;
  uint64_t piecesDone = 0;  // from the piece events
  std::string fileName;
  double startSeconds = 0.0;

  void Started(const TransferStart& transfer);
  void Block(const BlockProgress& block);
  // True when the line shows something new: its percentage or its bytes.
  bool Piece(const PieceProgress& piece);
  void Position(int position);
  // Whether there is anything to draw.
  bool Shown() const { return totalBytes > 0 || percent > 0; }
  ProgressSnapshot Snapshot() const;
};

// A message box or question the jobs showed, as the console wrote it (for
// tests and diagnostics; outcomes come from the job results).
struct ShownMessage {
  std::string caption;  // as given; empty for the application's box
  std::string text;
  bool question = false;
  bool answer = false;
};

// The operator's view on a console: the log on `out`, message boxes and
// questions on `err` (answers read from `in`), the progress bar on `err`;
// the log, boxes and answers also go to `plainLog` when one is given.
// Safe to call from the worker and the main thread.
class ConsoleView final : public OperatorView {
 public:
  ConsoleView(std::ostream& out, std::ostream& err, std::istream& in, ConsoleSettings settings,
              PlainLog* plainLog = nullptr);
  ~ConsoleView() override;

  void AppendLog(std::string_view text) override;
  void AppendLogColor(std::string_view text, int colour) override;
  void SetStatusBox(std::string_view text, StatusBoxStyle style) override;
  void MarkAreaButton(Flash flash, int mark, uint32_t address) override;
  void EnterBusyState() override;
  void EnterIdleState() override;
  void EnterDisconnectedState() override;
  void TransferStarted(const TransferStart& transfer) override;
  void BlockDone(const BlockProgress& block) override;
  void PieceSent(const PieceProgress& piece) override;
  void SetProgressPosition(int position) override;
  void SetField(ViewField field, std::string_view text) override;
  void SetItemPath(ItemKey item, std::string_view path) override;
  void SetCancelEnabled(bool enabled) override;
  void ShowAppMessage(std::string_view text) override;
  void ShowMessage(std::string_view text, std::string_view caption) override;
  bool Confirm(std::string_view text, std::string_view caption) override;
  // Its lines on `err` (and in the log file), as a box's.
  bool ReportPortOpenFailure(std::string_view text) override;

  // Messages and questions shown since the last call.
  std::vector<ShownMessage> TakeMessages();
  // Ends a held partial line and the bar (at the end of the session).
  void Finish();

 private:
  void WriteLogLocked(std::string_view raw, int colour);
  void EndProgressLocked();
  void EraseBarLocked();
  void DrawBarLocked();
  bool BarWantedLocked() const;
  bool HoldingLocked() const;
  void FlushPendingLocked();
  void BeforeBoxLocked();
  // Whole lines on `err` and in the log file, as a box goes out.
  void WriteBoxLocked(const std::string& lines);

  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  const ConsoleSettings settings_;
  PlainLog* const plainLog_;

  std::mutex mutex_;
  bool atLineStart_ = true;
  std::string pending_;  // log text held back while the bar is shown
  bool barVisible_ = false;
  TransferProgress progress_;
  std::vector<ShownMessage> messages_;
};

}  // namespace qnv::cli
