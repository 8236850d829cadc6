/*
 * Renders the operator view on a console: log text goes to the output stream with control
 * characters escaped and colour codes added, while message boxes, questions and the progress bar
 * go to the error stream. TransferProgress gathers the transfer events into a snapshot, and
 * FormatProgressLine turns that snapshot into one bar line. ConsoleView guards every public call
 * with one mutex, and its ...Locked helpers expect that mutex to be held. When the log shares the
 * terminal with the bar, partial log lines wait in pending_ and only whole lines are written, with
 * the bar erased before and redrawn after. A state change or Finish flushes the held text and
 * drops the transfer.
 */
#include "cli/console_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>

#include "platform/clock.h"
#include "platform/debug_trace.h"

namespace qnv::cli {

namespace {

// ANSI sequences: blue and red foreground and a reset; kEraseLine returns to column 0 and clears
// to the end of the line.
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kEraseLine = "\r\x1b[K";

// Only spaces and tabs are removed; a trailing newline or carriage return stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Binary units: 1023 gives "1023 B", 1536 gives "1.5 KiB", 3 * 1024 * 1024 gives "3.0 MiB".
std::string HumanBytes(uint64_t bytes) {
  char buffer[32];
  if (bytes < 1024) {
    std::snprintf(buffer, sizeof buffer, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024ull * 1024) {
    std::snprintf(buffer, sizeof buffer, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f MiB",
                  static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return buffer;
}

// Done is capped at total so the result stays in 0..100; an unknown total (0) gives 0 instead of
// dividing by zero. Example: 300 of 1200 gives 25.
int PercentOf(uint64_t done, uint64_t total) {
  return total > 0 ? static_cast<int>(std::min(done, total) * 100 / total) : 0;
}

}  // namespace

// Always and Never win outright; Auto then needs a terminal, NO_COLOR unset or empty, and TERM
// other than "dumb". An unset TERM does not turn colour off.
bool ColourWanted(ColourMode mode, bool outIsTerminal, const char* noColorEnv,
                  const char* termEnv) {
  switch (mode) {
    case ColourMode::Always:
      return true;
    case ColourMode::Never:
      return false;
    case ColourMode::Auto:
      break;
  }
  if (!outIsTerminal) return false;
  if (noColorEnv != nullptr && noColorEnv[0] != '\0') return false;
  if (termEnv != nullptr && std::string_view(termEnv) == "dumb") return false;
  return true;
}

std::string RenderLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      out += '\n';
      // Skips the '\n' of a "\r\n" pair so the pair yields one break, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      // Text from files (build information, names in a content list) must
      // not move the cursor, retitle the terminal or clear the screen.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The same controls of the second set (U+0080..U+009F) in UTF-8.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Each non-empty segment between newlines gets its own code and reset, so red "a\n\nb" becomes
// code, a, reset, two newlines, code, b, reset. Any other index, or colour off, returns the text
// unchanged.
std::string ColourLogText(std::string_view text, int colour, bool colourOn) {
  std::string_view code;
  if (colourOn) {
    if (colour == 1 || colour == 3) code = kBlue;
    if (colour == 2 || colour == 4) code = kRed;
  }
  if (code.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      out += code;
      out += text.substr(start, end - start);
      out += kReset;
    }
    if (end < text.size()) out += '\n';
    // When no newline remains, end is text.size(), so start passes the end and the loop stops.
    start = end + 1;
  }
  return out;
}

// Trailing newlines are dropped so the line ends with exactly one, and inner ones get four spaces:
// an empty caption with "Done\nok\n" gives kAppCaption + ": Done\n    ok\n".
std::string FormatMessageLine(std::string_view caption, std::string_view text) {
  std::string_view title = Trim(caption);
  if (title.empty()) title = kAppCaption;
  std::string body = RenderLogText(text);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  std::string out(title);
  out += ": ";
  for (char c : body) {
    out += c;
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

std::string FormatProgressLine(const ProgressSnapshot& s, int columns) {
  const int percent = std::clamp(s.percent, 0, 100);
  char head[16];
  std::snprintf(head, sizeof head, "%3d%% ", percent);

  std::string tail;
  if (s.bytesTotal > 0) {
    tail += "  " + HumanBytes(s.bytesDone) + " / " + HumanBytes(s.bytesTotal);
    // The rate appears only after half a second with some bytes sent, so the first moments do not
    // show a wild figure.
    if (s.elapsedSeconds >= 0.5 && s.bytesDone > 0) {
      tail +=
          "  " +
          HumanBytes(static_cast<uint64_t>(static_cast<double>(s.bytesDone) / s.elapsedSeconds)) +
          "/s";
    }
  }
  double fraction = percent / 100.0;
  // The byte count, when known, gives a finer fraction than the whole percentage.
  if (s.bytesTotal > 0)
    fraction = std::min(1.0, static_cast<double>(s.bytesDone) / static_cast<double>(s.bytesTotal));
  if (fraction > 0.0 && fraction < 1.0 && s.elapsedSeconds > 0.0) {
    // Remaining time is elapsed * (1 - f) / f: 30 s elapsed at f = 0.25 gives 90 s, shown as "1:30
    // left".
    const long left = std::lround(s.elapsedSeconds * (1.0 - fraction) / fraction);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "  %ld:%02ld left", left / 60, left % 60);
    tail += buffer;
  }
  if (!s.name.empty()) tail += "  " + s.name;

  // Widths below 20 count as 20, and one column is left free so a full line does not wrap the
  // cursor.
  const int room = std::max(columns, 20) - 1;
  // A fixed width for the whole transfer, so the bar does not jump as the
  // texts beside it change length.
  const int barWidth = std::clamp(room - 66, 10, 30);
  const int filled = barWidth * percent / 100;
  std::string line = head;
  line += '[';
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(barWidth - filled), '-');
  line += ']';
  line += tail;
  // Cutting at room drops the end of the tail first, the file name before the rate and time.
  if (line.size() > static_cast<size_t>(room)) line.resize(static_cast<size_t>(room));
  return line;
}

void TransferProgress::Started(const TransferStart& transfer) {
  // dataBytes wins when non-zero. The clock starts only when the size is known; a start time of 0
  // means not started, and Piece or Position starts it later. The percentage and units are not
  // reset here.
  totalBytes = transfer.dataBytes != 0 ? transfer.dataBytes : transfer.bytes;
  fileName = transfer.fileName;
  bytesSent = 0;
  piecesSeen = false;
  piecesDone = 0;
  startSeconds = totalBytes > 0 ? platform::MonotonicSeconds() : 0.0;
}

void TransferProgress::Block(const BlockProgress& block) {
  // Block bytes accumulate, while the unit counts are replaced by the latest event's.
  bytesSent += block.bytes;
  unitsDone = block.unitsDone;
  unitsTotal = block.unitsTotal;
}

bool TransferProgress::Piece(const PieceProgress& piece) {
  const bool first = !piecesSeen;
  const uint64_t before = piecesDone;
  piecesSeen = true;
  // A piece carries the running total, so it is assigned, not added; its total, when given,
  // replaces the one from Started.
  piecesDone = piece.bytesDone;
  if (piece.bytesTotal > 0) totalBytes = piece.bytesTotal;
  if (startSeconds == 0.0) startSeconds = platform::MonotonicSeconds();
  // A fast link sends pieces far more often than the line can change.
  return first || PercentOf(before, totalBytes) != PercentOf(piecesDone, totalBytes) ||
         HumanBytes(before) != HumanBytes(piecesDone);
}

void TransferProgress::Position(int position) {
  percent = position;
  // Only a positive position starts the clock, so a reset to 0 keeps it unset.
  if (startSeconds == 0.0 && position > 0) startSeconds = platform::MonotonicSeconds();
}

ProgressSnapshot TransferProgress::Snapshot() const {
  ProgressSnapshot s;
  s.percent = percent;
  s.bytesTotal = totalBytes;
  // Sources in order: pieces, then block bytes, then units, then the percentage; only pieces also
  // replace the percentage.
  if (piecesSeen) {
    s.bytesDone = std::min(piecesDone, totalBytes);
    if (totalBytes > 0) s.percent = PercentOf(piecesDone, totalBytes);
  } else if (bytesSent > 0) {
    s.bytesDone = std::min(bytesSent, totalBytes);
  } else if (unitsTotal > 0) {
    const int done = std::clamp(unitsDone, 0, unitsTotal);
    // Example: 1000 total bytes with 3 of 4 units done gives 750.
    s.bytesDone = totalBytes * static_cast<uint64_t>(done) / static_cast<uint64_t>(unitsTotal);
  } else {
    s.bytesDone = totalBytes * static_cast<uint64_t>(std::clamp(percent, 0, 100)) / 100;
  }
  s.elapsedSeconds = startSeconds > 0.0 ? platform::MonotonicSeconds() - startSeconds : 0.0;
  s.name = fileName;
  return s;
}

ConsoleView::ConsoleView(std::ostream& out, std::ostream& err, std::istream& in,
                         ConsoleSettings settings, PlainLog* plainLog)
    : out_(out), err_(err), in_(in), settings_(settings), plainLog_(plainLog) {}

ConsoleView::~ConsoleView() {
  Finish();
}

bool ConsoleView::BarWantedLocked() const {
  return settings_.progressBar && progress_.Shown();
}

// While the bar sits on the log's terminal, log text is written a whole line
// at a time so the bar always stays below the log.
bool ConsoleView::HoldingLocked() const {
  return settings_.logOnTerminal && BarWantedLocked();
}

void ConsoleView::EraseBarLocked() {
  // Nothing is written when no bar was drawn, so this is cheap to call before every write.
  if (!barVisible_) return;
  err_ << kEraseLine;
  err_.flush();
  barVisible_ = false;
}

void ConsoleView::DrawBarLocked() {
  if (!BarWantedLocked()) return;
  // The bar starts with '\r', which would overwrite an open log line on the shared terminal, so it
  // waits until the line ends.
  if (settings_.logOnTerminal && !atLineStart_) return;
  err_ << '\r' << FormatProgressLine(progress_.Snapshot(), settings_.columns) << "\x1b[K";
  err_.flush();
  barVisible_ = true;
}

void ConsoleView::FlushPendingLocked() {
  if (pending_.empty()) return;
  EraseBarLocked();
  out_ << pending_;
  out_.flush();
  // The held text may end mid-line, and the bar then stays off until a line ends.
  atLineStart_ = pending_.back() == '\n';
  pending_.clear();
}

void ConsoleView::EndProgressLocked() {
  FlushPendingLocked();
  EraseBarLocked();
  // The reset leaves Shown() false, so nothing is drawn until the next transfer.
  progress_ = {};
}

void ConsoleView::WriteLogLocked(std::string_view raw, int colour) {
  if (raw.empty()) return;
  const std::string plain = RenderLogText(raw);
  // The plain log gets the text before colour codes are added.
  if (plainLog_ != nullptr) plainLog_->Write(plain);
  const std::string text = ColourLogText(plain, colour, settings_.colour);
  // Text is not empty here, since every input byte yields at least one output byte.
  const bool endsLine = text.back() == '\n';
  if (HoldingLocked()) {
    pending_ += text;
    const size_t cut = pending_.rfind('\n');
    // No complete line yet: nothing is written and the bar stays as it is.
    if (cut == std::string::npos) return;
    EraseBarLocked();
    out_ << std::string_view(pending_).substr(0, cut + 1);
    out_.flush();
    // The unfinished tail stays held until a later call brings its newline.
    pending_.erase(0, cut + 1);
    atLineStart_ = true;
    DrawBarLocked();
    return;
  }
  // When the bar is not wanted, these erase and draw calls do nothing.
  if (settings_.logOnTerminal) EraseBarLocked();
  out_ << text;
  out_.flush();
  atLineStart_ = endsLine;
  if (settings_.logOnTerminal) DrawBarLocked();
}

void ConsoleView::AppendLog(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Colour index -1 maps to no colour code.
  WriteLogLocked(text, -1);
}

void ConsoleView::AppendLogColor(std::string_view text, int colour) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Not the log: the window's hidden unit counter box.
  if (colour == LOG_UNIT_COUNTER) return;
  WriteLogLocked(text, colour);
}

void ConsoleView::SetStatusBox(std::string_view text, StatusBoxStyle style) {
  const std::optional<Flash> flash = StatusBoxFlash(style);
  // Styles that StatusBoxFlash maps to no flash are dropped; the rest go only to the debug trace.
  if (!flash) return;
  const char* box = *flash == Flash::Nor ? "NOR Flash" : "NAND Flash";
  platform::DebugTrace(std::string(box) + " status: " + std::string(Trim(text)));
}

void ConsoleView::MarkAreaButton(Flash, int, uint32_t) {}

void ConsoleView::EnterBusyState() {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
}

void ConsoleView::EnterIdleState() {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
}

void ConsoleView::EnterDisconnectedState() {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
  // The disconnected state ends with the operator's instructions for the
  // next run.
  for (const InstructionLine& line : kCommandLineInstructions) {
    WriteLogLocked(line.text, line.colour);
  }
}

void ConsoleView::SetProgressPosition(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.Position(position);
  DrawBarLocked();
}

// Window fields, item paths and cancel state have nothing to show on a console.
void ConsoleView::SetField(ViewField, std::string_view) {}

void ConsoleView::SetItemPath(ItemKey, std::string_view) {}

void ConsoleView::TransferStarted(const TransferStart& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.Started(transfer);
}

void ConsoleView::BlockDone(const BlockProgress& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.Block(block);
  DrawBarLocked();
}

void ConsoleView::PieceSent(const PieceProgress& piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progress_.Piece(piece)) DrawBarLocked();
}

void ConsoleView::SetCancelEnabled(bool) {}

void ConsoleView::BeforeBoxLocked() {
  // Held log text is written first so the box follows the log it came after.
  FlushPendingLocked();
  EraseBarLocked();
  // On a shared terminal a box must not continue the log's open line.
  if (settings_.logOnTerminal && !atLineStart_) err_ << '\n';
}

void ConsoleView::ShowAppMessage(std::string_view text) {
  ShowMessage(text, "");
}

void ConsoleView::WriteBoxLocked(const std::string& lines) {
  BeforeBoxLocked();
  err_ << lines;
  err_.flush();
  if (plainLog_ != nullptr) plainLog_->WriteLines(lines);
  // Every box text ends with '\n', so the shared terminal is at a line start again.
  if (settings_.logOnTerminal && !atLineStart_) atLineStart_ = true;
}

void ConsoleView::ShowMessage(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteBoxLocked(FormatMessageLine(caption, text));
  messages_.push_back({std::string(caption), std::string(text), false, false});
  DrawBarLocked();
}

bool ConsoleView::ReportPortOpenFailure(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteBoxLocked(std::string(text) + "\n");
  DrawBarLocked();
  // The text is written as one box and the result is always true.
  return true;
}

bool ConsoleView::Confirm(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  BeforeBoxLocked();
  std::string line = FormatMessageLine(caption, text);
  // The trailing newline is removed so the prompt and the answer share one line.
  line.pop_back();
  line += " [y/N] ";
  err_ << line;
  bool answer = false;
  std::string reported;  // the answer as the log file records it
  switch (settings_.confirm) {
    case ConfirmAnswer::Yes:
      answer = true;
      reported = "yes (--yes)";
      err_ << reported << "\n";
      break;
    case ConfirmAnswer::No:
      reported = "no (--no)";
      err_ << reported << "\n";
      break;
    case ConfirmAnswer::Ask:
      // With nobody to ask, the answer is no and the input stream is never read.
      if (!settings_.canAsk) {
        reported = "no (nobody to ask; use --yes)";
        err_ << reported << "\n";
        break;
      }
      err_.flush();
      {
        std::string reply;
        if (std::getline(in_, reply)) {
          const std::string_view r = Trim(reply);
          // Only these five spellings mean yes; an empty or any other reply means no.
          answer = r == "y" || r == "Y" || r == "yes" || r == "YES" || r == "Yes";
          reported = answer ? "yes" : "no";
        } else {
          reported = "no";
          // At end of input the newline ends the prompt line so later output starts fresh.
          err_ << "\n";
        }
      }
      break;
  }
  err_.flush();
  // The log file records the prompt followed by the answer, as "... [y/N] yes (--yes)".
  if (plainLog_ != nullptr) plainLog_->WriteLines(line + reported);
  if (settings_.logOnTerminal) atLineStart_ = true;
  messages_.push_back({std::string(caption), std::string(text), true, answer});
  DrawBarLocked();
  return answer;
}

std::vector<ShownMessage> ConsoleView::TakeMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ShownMessage> taken;
  // The swap leaves messages_ empty for the next call.
  taken.swap(messages_);
  return taken;
}

void ConsoleView::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The destructor calls this too, so held text and the bar are ended even without an explicit
  // call.
  EndProgressLocked();
  if (plainLog_ != nullptr) plainLog_->Finish();
  // The shell's prompt should not continue an open log line on the terminal.
  if (settings_.logOnTerminal && !atLineStart_) {
    out_ << '\n';
    out_.flush();
    atLineStart_ = true;
  }
}

}  // namespace qnv::cli
