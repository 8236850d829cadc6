#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_view.h"
#include "cli/plain_log.h"
#include "session/operator_view.h"

namespace qnv::cli {

// The console of a station that works on several phones at once: one
// operator view per port. Log and message lines go out whole, each after its
// port's name as given ("COM3: ..."), so the sessions' lines never mix inside
// a line; a port's unfinished line is held until it ends. On a terminal one
// progress line per port is drawn on `err` below the log and redrawn in
// place. Questions cannot be put to the operator for several phones: they
// take the --yes or --no answer. Safe to call from every session's threads.
class StationConsole {
 public:
  StationConsole(std::ostream& out, std::ostream& err, ConsoleSettings settings,
                 const std::vector<std::string>& ports, PlainLog* plainLog = nullptr);
  ~StationConsole();
  StationConsole(const StationConsole&) = delete;
  StationConsole& operator=(const StationConsole&) = delete;

  // The view of the session on ports[index].
  OperatorView& View(size_t index);
  // Bytes of the written blocks that the port's jobs sent to its phone.
  uint64_t BytesSent(size_t index) const;
  // The port's session has ended: its held line goes out, and its progress
  // line shows `result` until the others end.
  void SessionEnded(size_t index, std::string_view result);
  // Removes the progress lines and ends every held line.
  void Finish();
  // Whole lines of the station's own (the summary) on `out` and in the log
  // file, without a port's name; call after Finish.
  void WriteLines(std::string_view lines);

 private:
  class PortView;
  struct Row {
    std::string name;
    std::string heldLog;    // the unfinished log line as the terminal shows it
    std::string heldPlain;  // and as the log file gets it
    TransferProgress progress;
    uint64_t bytesSent = 0;
    std::string result;  // set when the session has ended
  };

  void AppendLog(size_t index, std::string_view raw, int colour);
  void ShowMessage(size_t index, std::string_view text, std::string_view caption);
  bool Confirm(size_t index, std::string_view text, std::string_view caption);
  void ReportPortOpenFailure(size_t index, std::string_view text);
  void EndTransfer(size_t index, bool disconnected);
  void TransferStarted(size_t index, const TransferStart& transfer);
  void BlockDone(size_t index, const BlockProgress& block);
  void PieceSent(size_t index, const PieceProgress& piece);
  void SetProgressPosition(size_t index, int position);

  // "COM3: text", or "COM3:" for an empty line.
  std::string Prefixed(const Row& row, std::string_view line) const;
  // Every line of `text` prefixed; a final line break ends the last line.
  std::string PrefixedLines(const Row& row, std::string_view text) const;
  // The row's held lines that have ended, prefixed; with `all`, the
  // unfinished one too.
  void TakeLinesLocked(Row& row, bool all, std::string* log, std::string* plain);
  void WriteLogLocked(const std::string& log, const std::string& plain);
  void WriteErrLocked(const std::string& text);
  std::string RowLineLocked(const Row& row) const;
  void EraseProgressLocked();
  void DrawProgressLocked();

  std::ostream& out_;
  std::ostream& err_;
  const ConsoleSettings settings_;
  PlainLog* const plainLog_;

  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  size_t nameWidth_ = 0;
  int drawnLines_ = 0;  // progress lines now on the terminal, the cursor below them
  std::vector<std::unique_ptr<PortView>> views_;
};

}  // namespace qnv::cli
