#include "cli/standard_outputs.h"

#include <iostream>

#include "platform/console.h"

namespace qnv::cli {

namespace {

// 2>&1 into a pipe or a file; a terminal is left to the consoles.
bool OutputsShareOneFile() {
  return platform::SameFile(platform::StdStream::Out, platform::StdStream::Err) &&
         !platform::IsTerminal(platform::StdStream::Err);
}

}  // namespace

std::string LostOutputWarning(std::string_view what, std::string_view reason) {
  std::string line = "qnvdl-cli: warning: cannot write ";
  line += what;
  line += ": ";
  line += reason;
  line += "; nothing more is written there\n";
  return line;
}

SharedLineEnds::SharedLineEnds(platform::OutputSink& out, platform::OutputSink& err, bool oneFile)
    : out_(out), err_(err), oneFile_(oneFile) {}

void SharedLineEnds::Write(Stream stream, std::string_view bytes) {
  platform::OutputSink& sink = stream == Stream::Out ? out_ : err_;
  if (!oneFile_) {
    sink.Write(bytes);
    return;
  }
  if (bytes.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool endFirst = lineOpen_ && lastStream_ != stream;
  // Noted before the write: a warning about this very write comes in
  // between and finds the line as this write leaves it.
  lineOpen_ = bytes.back() != '\n';
  lastStream_ = stream;
  if (!endFirst) {
    sink.Write(bytes);
    return;
  }
  // Both streams reach one file, so the line break may go out on either;
  // it goes with the text, in one write.
  std::string text = "\n";
  text += bytes;
  sink.Write(text);
}

SharedLineStreamBuf::int_type SharedLineStreamBuf::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char byte = traits_type::to_char_type(c);
    lines_.Write(stream_, std::string_view(&byte, 1));
  }
  // A lost output drops its bytes; the stream itself never fails.
  return traits_type::not_eof(c);
}

std::streamsize SharedLineStreamBuf::xsputn(const char* bytes, std::streamsize count) {
  if (count > 0) lines_.Write(stream_, std::string_view(bytes, static_cast<size_t>(count)));
  return count;
}

StandardOutputs::StandardOutputs()
    : out_([this](const std::string& name, const std::string& reason) { WarnLost(name, reason); }),
      lines_(out_, err_, OutputsShareOneFile()),
      errBuffer_(lines_, SharedLineEnds::Stream::Err),
      outBuffer_(lines_, SharedLineEnds::Stream::Out) {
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
  lines_.Write(SharedLineEnds::Stream::Err, LostOutputWarning(what, reason));
}

platform::OutputSink::LostHandler StandardOutputs::WarnerFor(std::string kind) {
  return [this, kind = std::move(kind)](const std::string& path, const std::string& reason) {
    WarnLost(kind + " '" + path + "'", reason);
  };
}

}  // namespace qnv::cli
