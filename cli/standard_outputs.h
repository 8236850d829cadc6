#pragma once

#include <streambuf>
#include <string>
#include <string_view>

#include "platform/output_sink.h"

namespace qnv::cli {

// The line standard error gets when an output is lost:
// "qnvdl-cli: warning: cannot write WHAT: REASON; nothing more is written there".
std::string LostOutputWarning(std::string_view what, std::string_view reason);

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
  platform::OutputSinkStreamBuf errBuffer_;
  platform::OutputSinkStreamBuf outBuffer_;
  std::streambuf* oldOut_ = nullptr;
  std::streambuf* oldErr_ = nullptr;
};

}  // namespace qnv::cli
