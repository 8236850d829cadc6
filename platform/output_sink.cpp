/*
 * OutputSink holds one native handle behind a mutex. Open and UseDescriptor first close the
 * current output, then install a new handle. Write sends the bytes through the backend under the
 * lock and marks the sink lost on the first failure; the lost handler then runs outside the lock.
 * OutputSinkStreamBuf forwards each byte or block to Write as it comes.
 */
#include "platform/output_sink.h"

#include "platform/output_sink_backend.h"

namespace qnv::platform {

OutputSink::OutputSink(LostHandler onLost) : onLost_(std::move(onLost)) {}

OutputSink::~OutputSink() {
  Close();
}

OutputOpenResult OutputSink::Open(const std::string& path, OutputMode mode, std::string* error) {
  // The backend open runs without the lock; the old output is already closed.
  Close();
  NativeHandle fd = kNoHandle;
  const OutputOpenResult result = output_sink_backend::OpenOutput(path, mode, &fd, error);
  // A failed open leaves the sink closed, so writes return false.
  if (result != OutputOpenResult::Opened) return result;
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  owned_ = true;
  lost_ = false;
  name_ = path;
  return result;
}

void OutputSink::UseDescriptor(int fd, std::string name) {
  Close();
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative descriptor gives kNoHandle, which leaves the sink closed.
  fd_ = output_sink_backend::DescriptorHandle(fd);
  // Not owned, so Close leaves the process's own descriptor open.
  owned_ = false;
  lost_ = false;
  name_ = std::move(name);
}

bool OutputSink::Write(std::string_view bytes) {
  std::string failure;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ == kNoHandle || lost_) return false;
    // Held under the lock, so writes from several threads never interleave.
    failure = output_sink_backend::WriteAll(fd_, bytes);
    if (failure.empty()) return true;
    lost_ = true;
    // Copied under the lock so the handler, called after unlocking, can use it.
    name = name_;
  }
  if (onLost_) onLost_(name, failure);
  return false;
}

bool OutputSink::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ != kNoHandle;
}

bool OutputSink::Lost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

void OutputSink::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // lost_ and name_ stay as they are; the next Open or UseDescriptor resets lost_.
  if (owned_ && fd_ != kNoHandle) output_sink_backend::CloseOutput(fd_);
  fd_ = kNoHandle;
  owned_ = false;
}

OutputSinkStreamBuf::int_type OutputSinkStreamBuf::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char byte = traits_type::to_char_type(c);
    sink_.Write(std::string_view(&byte, 1));
  }
  // A lost output drops its bytes; the stream itself never fails.
  return traits_type::not_eof(c);
}

std::streamsize OutputSinkStreamBuf::xsputn(const char* bytes, std::streamsize count) {
  // The full count is returned even when the write fails, so the stream never sets badbit.
  if (count > 0) sink_.Write(std::string_view(bytes, static_cast<size_t>(count)));
  return count;
}

}  // namespace qnv::platform
