#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace qnv::cli {

// The --log file: the log as plain text (no colour codes, no progress bar),
// written a whole line at a time and flushed as each line completes, so it
// is complete up to the last finished line whatever ends the program.
// Safe to call from several threads.
class PlainLog {
 public:
  // Creates or replaces the file; false with a one-line reason.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return file_.is_open(); }

  // Log text with its own line breaks: whole lines are written, the rest is
  // held until its line ends.
  void Write(std::string_view text);
  // Whole lines that do not belong to the log's running text (a message box,
  // the summary): a held partial line is ended first, as on a terminal.
  void WriteLines(std::string_view lines);
  // Ends a held partial line.
  void Finish();

 private:
  void EndHeldLineLocked();

  std::mutex mutex_;
  std::ofstream file_;
  std::string held_;
};

}  // namespace qnv::cli
