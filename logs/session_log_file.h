#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "session/plain_log_text.h"

namespace qnv {

// The port name as part of a file name: letters, digits, '-', '_' and '.'
// are kept, every other run of bytes becomes one '_', and '_' and '.' are
// trimmed from both ends ("/dev/pts/4" gives "dev_pts_4"). Empty when
// nothing is left.
std::string PortFileNamePart(std::string_view port);

// "2026-12-15_14-30-05_COM3.log": the local date and time a job started and
// its port; `copy` 2 and up add "-2", "-3", ... before ".log". Without a port
// part the name is the date and time alone.
std::string SessionLogFileName(const platform::LocalDateTime& at, std::string_view port,
                               int copy = 1);

// The log of one job as a plain text file (see PlainLogText). Every text
// reaches the operating system as soon as it is written, so a program that
// dies keeps the log up to its last text. One thread at a time.
class SessionLogFile {
 public:
  SessionLogFile() = default;
  ~SessionLogFile() { Close(); }
  SessionLogFile(const SessionLogFile&) = delete;
  SessionLogFile& operator=(const SessionLogFile&) = delete;

  // Creates a new file in `folder` (made when missing) named by
  // SessionLogFileName. An existing file is never replaced: the next free
  // copy number is taken. False with Error() set when no file could be made.
  bool Create(const std::string& folder, const platform::LocalDateTime& at, std::string_view port);
  // Appends a log text. False when the write failed; the file is then
  // closed, Error() says why and later texts are dropped.
  bool Write(std::string_view text);
  void Close();

  bool IsOpen() const { return file_ != nullptr; }
  // The file's path once created.
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

  // Copies tried before Create gives up.
  static constexpr int kMaxCopies = 9999;

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  PlainLogText plain_;
};

}  // namespace qnv
