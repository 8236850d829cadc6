#pragma once

#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/native_handle.h"

namespace qnv::platform {

// Where the tool's own output goes besides the phone: the standard streams,
// the --log file and the wire trace. An output that fails is lost, never
// fatal: the job on the phone goes on without it.

// A write into a pipe nobody reads any more, or past the file-size limit,
// fails with its reason instead of ending the process. Call once, before
// any thread starts.
void KeepGoingWhenOutputsFail();

enum class OutputMode { Replace, Append };

enum class OutputOpenResult {
  Opened,
  NoReader,  // a FIFO that no program reads now: refused at once, never waited on
  Failed,    // anything else that cannot take the output
};

// One output, written from any thread. The first write that fails ends it:
// the lost handler is told once (with the output's name and the system's
// reason) and every later write is dropped without trying.
class OutputSink {
 public:
  using LostHandler = std::function<void(const std::string& name, const std::string& reason)>;

  // The handler gets the output's name (the path it was opened with, or the
  // name of a descriptor) and the system's reason. It is called on the
  // writing thread, outside the sink's lock, and may write to another sink.
  explicit OutputSink(LostHandler onLost = {});
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Opens a file the user named for the output. Accepted: a regular file
  // (created when missing, emptied with Replace, added to with Append), a
  // FIFO that a program reads, a character device (/dev/null, a terminal).
  // Refused: a FIFO nobody reads (at once), a block device, a folder; a
  // regular file with other names (a hard link); a symbolic link that
  // belongs to another user than the one running the tool or root (one
  // planted in a shared folder), or that leads nowhere (nothing is created
  // through a link). Links of root, such as /dev/stdout, are followed.
  // *error is "PATH: reason" when it is not Opened.
  OutputOpenResult Open(const std::string& path, OutputMode mode, std::string* error);
  // One of the process's own descriptors (1 standard output, 2 standard
  // error), not closed by the sink.
  void UseDescriptor(int fd, std::string name);

  // Writes all the bytes; false when the output is lost (now or before).
  bool Write(std::string_view bytes);
  bool IsOpen() const;
  bool Lost() const;
  void Close();

 private:
  const LostHandler onLost_;
  std::string name_;
  mutable std::mutex mutex_;
  NativeHandle fd_ = kNoHandle;
  bool owned_ = false;
  bool lost_ = false;
};

// A stream buffer that hands every byte at once to a sink (no buffering, so
// a stream over it never holds text back); for std::cout and std::cerr.
class OutputSinkStreamBuf final : public std::streambuf {
 public:
  explicit OutputSinkStreamBuf(OutputSink& sink) : sink_(sink) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  OutputSink& sink_;
};

}  // namespace qnv::platform
