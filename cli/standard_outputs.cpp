#include "cli/standard_outputs.h"

#include <iostream>

namespace qnv::cli {

std::string LostOutputWarning(std::string_view what, std::string_view reason) {
  std::string line = "qnvdl-cli: warning: cannot write ";
  line += what;
  line += ": ";
  line += reason;
  line += "; nothing more is written there\n";
  return line;
}

StandardOutputs::StandardOutputs()
    : out_([this](const std::string& name, const std::string& reason) { WarnLost(name, reason); }),
      errBuffer_(err_),
      outBuffer_(out_) {
  std::cout.flush();
  std::cerr.flush();
  err_.UseDescriptor(2, "standard error");
  out_.UseDescriptor(1, "the standard output");
  oldOut_ = std::cout.rdbuf(&outBuffer_);
  oldErr_ = std::cerr.rdbuf(&errBuffer_);
}

StandardOutputs::~StandardOutputs() {
  std::cout.rdbuf(oldOut_);
  std::cerr.rdbuf(oldErr_);
}

void StandardOutputs::WarnLost(std::string_view what, std::string_view reason) {
  err_.Write(LostOutputWarning(what, reason));
}

platform::OutputSink::LostHandler StandardOutputs::WarnerFor(std::string kind) {
  return [this, kind = std::move(kind)](const std::string& path, const std::string& reason) {
    WarnLost(kind + " '" + path + "'", reason);
  };
}

}  // namespace qnv::cli
