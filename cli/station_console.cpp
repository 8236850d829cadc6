/*
 * Routes the operator-view callbacks of several concurrent sessions onto one pair of streams and
 * an optional plain log. Each port gets a PortView that forwards every call to StationConsole with
 * its row index, and all row state is guarded by one mutex. Log text is held per row in two
 * copies, coloured for the terminal and plain for the file, and leaves only as whole lines
 * prefixed with the port's name. Writes to the terminal erase the progress block on `err` first
 * and redraw it afterwards, so log lines land above it. Sessions call SessionEnded, then the
 * station calls Finish, and only then WriteLines for the summary.
 */
#include "cli/station_console.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "platform/debug_trace.h"

namespace qnv::cli {

namespace {

// A carriage return, then the standard terminal sequence that erases from the cursor to the end of
// the screen; after CursorUp it wipes the whole progress block.
constexpr std::string_view kEraseToEnd = "\r\x1b[J";

// Because the cursor is left below the block, moving up drawnLines_ lines lands on the first
// progress line; for example, 3 gives "\x1b[3A".
std::string CursorUp(int lines) {
  return "\x1b[" + std::to_string(lines) + "A";
}

}  // namespace

// One port's session sees the station through this.
class StationConsole::PortView final : public OperatorView {
 public:
  // Holds the row's index rather than the Row, and the console owns every view through views_, so
  // a view lives exactly as long as its console.
  PortView(StationConsole& console, size_t index) : console_(console), index_(index) {}

  void AppendLog(std::string_view text) override { console_.AppendLog(index_, text, -1); }
  void AppendLogColor(std::string_view text, int colour) override {
    // Not the log: the window's hidden unit counter box.
    if (colour == LOG_UNIT_COUNTER) return;
    console_.AppendLog(index_, text, colour);
  }
  // Only styles that StatusBoxFlash maps to a flash are traced, to the debug trace alone; nothing
  // reaches the terminal.
  void SetStatusBox(std::string_view text, StatusBoxStyle style) override {
    const std::optional<Flash> flash = StatusBoxFlash(style);
    if (!flash) return;
    const char* box = *flash == Flash::Nor ? "NOR Flash" : "NAND Flash";
    platform::DebugTrace(console_.rows_[index_].name + ": " + box +
                         " status: " + std::string(text));
  }
  // The station has no area buttons, fields, item paths or cancel button to update, so these calls
  // do nothing.
  void MarkAreaButton(Flash, int, uint32_t) override {}
  // Busy and idle both just clear the row's progress; only a disconnect also logs the
  // instructions.
  void EnterBusyState() override { console_.EndTransfer(index_, false); }
  void EnterIdleState() override { console_.EndTransfer(index_, false); }
  void EnterDisconnectedState() override { console_.EndTransfer(index_, true); }
  void TransferStarted(const TransferStart& transfer) override {
    console_.TransferStarted(index_, transfer);
  }
  void BlockDone(const BlockProgress& block) override { console_.BlockDone(index_, block); }
  void PieceSent(const PieceProgress& piece) override { console_.PieceSent(index_, piece); }
  void SetProgressPosition(int position) override {
    console_.SetProgressPosition(index_, position);
  }
  void SetField(ViewField, std::string_view) override {}
  void SetItemPath(ItemKey, std::string_view) override {}
  void SetCancelEnabled(bool) override {}
  void ShowAppMessage(std::string_view text) override { ShowMessage(text, ""); }
  void ShowMessage(std::string_view text, std::string_view caption) override {
    console_.ShowMessage(index_, text, caption);
  }
  bool Confirm(std::string_view text, std::string_view caption) override {
    return console_.Confirm(index_, text, caption);
  }
  // The text goes to `err` under the port's name, and the return is always true.
  bool ReportPortOpenFailure(std::string_view text) override {
    console_.ReportPortOpenFailure(index_, text);
    return true;
  }

 private:
  StationConsole& console_;
  const size_t index_;
};

// Every row exists before any view is made, and rows_ never changes size afterwards, so each
// view's index stays valid; nameWidth_ is the longest port name, used to align the progress lines.
StationConsole::StationConsole(std::ostream& out, std::ostream& err, ConsoleSettings settings,
                               const std::vector<std::string>& ports, PlainLog* plainLog)
    : out_(out), err_(err), settings_(settings), plainLog_(plainLog) {
  for (const std::string& port : ports) {
    rows_.push_back({});
    rows_.back().name = port;
    nameWidth_ = std::max(nameWidth_, port.size());
  }
  for (size_t i = 0; i < rows_.size(); ++i) views_.push_back(std::make_unique<PortView>(*this, i));
}

// Flushes held lines and removes the progress block even if the station never called Finish.
StationConsole::~StationConsole() {
  Finish();
}

// at() throws std::out_of_range for an index beyond the ports given.
OperatorView& StationConsole::View(size_t index) {
  return *views_.at(index);
}

uint64_t StationConsole::BytesSent(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_.at(index).bytesSent;
}

std::string StationConsole::Prefixed(const Row& row, std::string_view line) const {
  std::string out = row.name + ":";
  if (!line.empty()) {
    out += ' ';
    out += line;
  }
  out += '\n';
  return out;
}

// A final line break is dropped first, so "a\nb\n" gives two lines rather than a third empty one;
// empty text still gives one "COM3:" line.
std::string StationConsole::PrefixedLines(const Row& row, std::string_view text) const {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines += Prefixed(row, text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// The loop stops as soon as either copy lacks a line break, so the two held strings are always cut
// line for line together.
void StationConsole::TakeLinesLocked(Row& row, bool all, std::string* log, std::string* plain) {
  // The coloured text keeps its line breaks outside the colour codes, so
  // both copies hold the same lines.
  for (;;) {
    const size_t plainEnd = row.heldPlain.find('\n');
    const size_t logEnd = row.heldLog.find('\n');
    if (plainEnd == std::string::npos || logEnd == std::string::npos) break;
    *log += Prefixed(row, std::string_view(row.heldLog).substr(0, logEnd));
    *plain += Prefixed(row, std::string_view(row.heldPlain).substr(0, plainEnd));
    row.heldLog.erase(0, logEnd + 1);
    row.heldPlain.erase(0, plainEnd + 1);
  }
  if (all && !row.heldPlain.empty()) {
    *log += Prefixed(row, row.heldLog);
    *plain += Prefixed(row, row.heldPlain);
    row.heldLog.clear();
    row.heldPlain.clear();
  }
}

// Log lines go to `out` while progress is drawn on `err`; when both show on the terminal, the
// block is erased first so the new lines appear above it, and then redrawn.
void StationConsole::WriteLogLocked(const std::string& log, const std::string& plain) {
  if (log.empty()) return;
  if (settings_.logOnTerminal) EraseProgressLocked();
  out_ << log;
  out_.flush();
  if (plainLog_ != nullptr) plainLog_->WriteLines(plain);
  if (settings_.logOnTerminal) DrawProgressLocked();
}

// Unlike the log, `err` always shares the terminal with the progress block, so it is always erased
// and redrawn.
void StationConsole::WriteErrLocked(const std::string& text) {
  EraseProgressLocked();
  err_ << text;
  err_.flush();
  if (plainLog_ != nullptr) plainLog_->WriteLines(text);
  DrawProgressLocked();
}

// A fragment without a line break stays in the row: "Writing" and then " done\n" go out as one
// line, "COM3: Writing done", and a line never ended goes out at SessionEnded or Finish.
void StationConsole::AppendLog(size_t index, std::string_view raw, int colour) {
  if (raw.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_[index];
  const std::string plain = RenderLogText(raw);
  row.heldPlain += plain;
  row.heldLog += ColourLogText(plain, colour, settings_.colour);
  std::string log;
  std::string plainLines;
  TakeLinesLocked(row, false, &log, &plainLines);
  WriteLogLocked(log, plainLines);
}

void StationConsole::ShowMessage(size_t index, std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every line of the box carries the port, its continuation lines too.
  WriteErrLocked(PrefixedLines(rows_[index], FormatMessageLine(caption, text)));
}

void StationConsole::ReportPortOpenFailure(size_t index, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteErrLocked(PrefixedLines(rows_[index], text));
}

// Only ConfirmAnswer::Yes returns true; No and no answer both give false, and the question and its
// answer are written as the port's lines on `err`.
bool StationConsole::Confirm(size_t index, std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Row& row = rows_[index];
  std::string question = FormatMessageLine(caption, text);
  question.pop_back();
  const bool yes = settings_.confirm == ConfirmAnswer::Yes;
  // The command line refuses several ports without an answer; should one
  // come through, nobody is asked and the answer is no.
  question += settings_.confirm == ConfirmAnswer::Yes  ? " [y/N] yes (--yes)"
              : settings_.confirm == ConfirmAnswer::No ? " [y/N] no (--no)"
                                                       : " [y/N] no (nobody to ask; use --yes)";
  WriteErrLocked(PrefixedLines(row, question));
  return yes;
}

// Clearing this row may leave no progress to show, in which case the draw erases the whole block.
// The lock must be released before AppendLog, which takes mutex_ itself; holding a std::mutex
// twice would deadlock.
void StationConsole::EndTransfer(size_t index, bool disconnected) {
  std::unique_lock<std::mutex> lock(mutex_);
  rows_[index].progress = {};
  DrawProgressLocked();
  if (!disconnected) return;
  lock.unlock();
  // The disconnected state ends with the operator's instructions for the
  // next run.
  for (const InstructionLine& line : kCommandLineInstructions) {
    AppendLog(index, line.text, line.colour);
  }
}

// Nothing is drawn here; the line first appears at the next block, piece or position.
void StationConsole::TransferStarted(size_t index, const TransferStart& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_[index].progress.Started(transfer);
}

void StationConsole::BlockDone(size_t index, const BlockProgress& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_[index];
  row.progress.Block(block);
  // Read-back blocks are not counted, so BytesSent holds only data written to the phone.
  if (!block.readBack) row.bytesSent += block.bytes;
  DrawProgressLocked();
}

void StationConsole::PieceSent(size_t index, const PieceProgress& piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Redraws only when Piece reports a change worth showing, so a piece need not rewrite every
  // port's line.
  if (rows_[index].progress.Piece(piece)) DrawProgressLocked();
}

void StationConsole::SetProgressPosition(size_t index, int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_[index].progress.Position(position);
  DrawProgressLocked();
}

// The held text, unfinished line included, goes out before the row's progress is cleared, and the
// row then shows `result` in place of "..." while other ports keep transferring.
void StationConsole::SessionEnded(size_t index, std::string_view result) {
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_[index];
  std::string log;
  std::string plain;
  TakeLinesLocked(row, true, &log, &plain);
  WriteLogLocked(log, plain);
  row.progress = {};
  row.result = std::string(result);
  DrawProgressLocked();
}

// After this, drawnLines_ is 0, so WriteLines' erase does nothing and the summary starts on a
// clean line.
void StationConsole::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Row& row : rows_) {
    std::string log;
    std::string plain;
    TakeLinesLocked(row, true, &log, &plain);
    WriteLogLocked(log, plain);
    row.progress = {};
  }
  EraseProgressLocked();
  if (plainLog_ != nullptr) plainLog_->Finish();
}

// No progress is redrawn and no port name is added: the station's own lines follow Finish.
void StationConsole::WriteLines(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  EraseProgressLocked();
  out_ << lines;
  out_.flush();
  if (plainLog_ != nullptr) plainLog_->WriteLines(lines);
}

// With 80 columns and ports "COM3" and "COM12", nameWidth_ is 5, so "COM3" is padded to 7
// characters; room is 79, and the progress text gets max(79 - 7, 20) + 1 = 73 columns before the
// line is cut back to 79.
std::string StationConsole::RowLineLocked(const Row& row) const {
  std::string line = row.name;
  line.append(nameWidth_ - row.name.size() + 2, ' ');
  const int room = std::max(settings_.columns, 20) - 1;
  if (row.progress.Shown()) {
    line += FormatProgressLine(row.progress.Snapshot(),
                               std::max(room - static_cast<int>(line.size()), 20) + 1);
  } else {
    line += row.result.empty() ? "..." : row.result;
  }
  // A line that wraps would break the count of lines to redraw.
  if (line.size() > static_cast<size_t>(room)) line.resize(static_cast<size_t>(room));
  return line;
}

void StationConsole::EraseProgressLocked() {
  if (drawnLines_ == 0) return;
  err_ << CursorUp(drawnLines_) << kEraseToEnd;
  err_.flush();
  drawnLines_ = 0;
}

// The progress lines are drawn while any port has a transfer in hand: every
// port's line, each ending the terminal line, the cursor left below them.
void StationConsole::DrawProgressLocked() {
  // Without the progress bar nothing is ever drawn, drawnLines_ stays 0 and every erase is a
  // no-op.
  if (!settings_.progressBar) return;
  const bool any =
      std::any_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.progress.Shown(); });
  if (!any) {
    EraseProgressLocked();
    return;
  }
  std::string text;
  if (drawnLines_ > 0) text += CursorUp(drawnLines_);
  // Each line starts at column 0 and ends by erasing to the end of the line, which clears what a
  // longer earlier line left behind. Every row is drawn, finished or idle ones too, so the block
  // is always rows_.size() lines.
  for (const Row& row : rows_) text += "\r" + RowLineLocked(row) + "\x1b[K\n";
  err_ << text;
  err_.flush();
  drawnLines_ = static_cast<int>(rows_.size());
}

}  // namespace qnv::cli
