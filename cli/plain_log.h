#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/output_sink.h"

namespace qnv::cli {

// The --log file: the log as plain text (no colour codes, no progress bar),
// written a whole line at a time and handed to the system as each line
// completes, so it is complete up to the last finished line whatever ends
// the program. A write that fails loses the file, never the job: `onLost`
// is told once and the rest of the log goes only to the other outputs.
// Safe to call from several threads.
class PlainLog {
 public:
  explicit PlainLog(platform::OutputSink::LostHandler onLost = {});

  // Creates or replaces the file (what it accepts: platform::OutputSink::Open);
  // not Opened with a one-line reason.
  platform::OutputOpenResult Open(const std::string& path, std::string* error);
  bool IsOpen() const { return sink_.IsOpen(); }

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
  platform::OutputSink sink_;
  std::string held_;
};

}  // namespace qnv::cli
