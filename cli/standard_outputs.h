#pragma once

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/output_sink.h"

namespace qnv::cli {

// The line standard error gets when an output is lost:
// "qnvdl-cli: warning: cannot write WHAT: REASON; nothing more is written there".
std::string LostOutputWarning(std::string_view what, std::string_view reason);

// Standard output and standard error as the file they write into. When both
// reach one file that is not a terminal (2>&1 into a pipe or a file), a
// line that one of them leaves unfinished is ended before the other writes:
// a message never continues a log line, nor a log line a message. On a
// terminal the consoles keep their own lines (they draw the progress bar
// there), so nothing is added. Safe to call from every thread.
class SharedLineEnds {
 public:
  enum class Stream { Out, Err };

  // `oneFile`: whether both sinks write into one file that is not a terminal.
  SharedLineEnds(platform::OutputSink& out, platform::OutputSink& err, bool oneFile);

  void Write(Stream stream, std::string_view bytes);

 private:
  platform::OutputSink& out_;
  platform::OutputSink& err_;
  const bool oneFile_;
  // Recursive: a lost output's warning is written from inside the write
  // that lost it.
  std::recursive_mutex mutex_;
  bool lineOpen_ = false;  // the file's last line is unfinished
  Stream lastStream_ = Stream::Out;
};

// A stream buffer that hands every byte at once to one stream of a
// SharedLineEnds (no buffering, so a stream over it never holds text back).
class SharedLineStreamBuf final : public std::streambuf {
 public:
  SharedLineStreamBuf(SharedLineEnds& lines, SharedLineEnds::Stream stream)
      : lines_(lines), stream_(stream) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  SharedLineEnds& lines_;
  const SharedLineEnds::Stream stream_;
};

// std::cout and std::cerr written through output sinks while it lives, so
// that a closed pipe or a full disk under them loses that output, never the
// job: a lost standard output is warned about once on standard error, and a
// lost standard error goes quiet. Construct it first in main (after
// platform::KeepGoingWhenOutputsFail), before any thread; it puts the
// streams' own buffers back when it ends.
class StandardOutputs {
 public:
  StandardOutputs();
  ~StandardOutputs();
  StandardOutputs(const StandardOutputs&) = delete;
  StandardOutputs& operator=(const StandardOutputs&) = delete;

  // Writes the warning for a lost output to standard error, while it works.
  void WarnLost(std::string_view what, std::string_view reason);
  // A lost handler for a file the user named: its warning calls it
  // `kind` and the path ("the log file 'x.log'").
  platform::OutputSink::LostHandler WarnerFor(std::string kind);

 private:
  platform::OutputSink err_;
  platform::OutputSink out_;
  SharedLineEnds lines_;
  SharedLineStreamBuf errBuffer_;
  SharedLineStreamBuf outBuffer_;
  std::streambuf* oldOut_ = nullptr;
  std::streambuf* oldErr_ = nullptr;
};

}  // namespace qnv::cli
