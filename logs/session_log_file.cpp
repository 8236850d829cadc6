/*
 * Turns a start time and port name into a log file name and writes one job's text to a newly made
 * file of that name. PortFileNamePart reduces the port to file-name bytes, and SessionLogFileName
 * puts the zero-padded date and time in front and adds a copy number. Create tries copy numbers in
 * turn with exclusive creation. Write passes each text through plain_ and flushes it at once;
 * after a failed write the file is closed, so IsOpen turns false and later writes return false.
 */
#include "logs/session_log_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/path_text.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

// Long device paths are cut; the date and time keep the name unique enough.
constexpr size_t kMaxPortPart = 64;

bool KeptInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string ErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string PortFileNamePart(std::string_view port) {
  std::string part;
  for (char c : port) {
    if (KeptInName(c)) {
      part += c;
    } else if (part.empty() || part.back() != '_') {
      part += '_';
    }
  }
  const size_t first = part.find_first_not_of("_.");
  if (first == std::string::npos) return {};
  part = part.substr(first, part.find_last_not_of("_.") - first + 1);
  if (part.size() > kMaxPortPart) {
    part.resize(kMaxPortPart);
    // The cut can end on '_' or '.' again; the first byte is neither, so at least one byte stays.
    part.erase(part.find_last_not_of("_.") + 1);
  }
  return part;
}

std::string SessionLogFileName(const platform::LocalDateTime& at, std::string_view port, int copy) {
  // The modulo keeps each field at its printed width: year 12345 prints as 2345.
  std::string name = StrPrintf("%04d-%02d-%02d_%02d-%02d-%02d", at.year % 10000, at.month % 100,
                               at.day % 100, at.hour % 100, at.minute % 100, at.second % 100);
  const std::string part = PortFileNamePart(port);
  if (!part.empty()) name += "_" + part;
  if (copy > 1) name += StrPrintf("-%d", copy);
  return name + ".log";
}

bool SessionLogFile::Create(const std::string& folder, const platform::LocalDateTime& at,
                            std::string_view port) {
  Close();
  path_.clear();
  error_.clear();
  // Starts plain_ anew for the new file.
  plain_ = PlainLogText();
  std::error_code ec;
  std::filesystem::create_directories(platform::PathFromText(folder), ec);
  if (ec) {
    error_ = ec.message();
    return false;
  }
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    const std::string path =
        platform::PathText(platform::PathFromText(folder) /
                           platform::PathFromText(SessionLogFileName(at, port, copy)));
    // "x": the file is made here or not at all, so no existing log (nor
    // whatever a link in its place points to) is ever written over.
    errno = 0;
    file_ = std::fopen(path.c_str(), "wbx");
    if (file_ != nullptr) {
      path_ = path;
      return true;
    }
    // Only an existing name moves on to the next copy; any other failure ends the search.
    if (errno != EEXIST) {
      error_ = ErrorText(errno);
      return false;
    }
  }
  error_ = "too many logs of the same second";
  return false;
}

bool SessionLogFile::Write(std::string_view text) {
  if (file_ == nullptr) return false;
  const std::string plain = plain_.Add(text);
  if (plain.empty()) return true;
  errno = 0;
  if (std::fwrite(plain.data(), 1, plain.size(), file_) != plain.size() ||
      std::fflush(file_) != 0) {
    error_ = ErrorText(errno != 0 ? errno : EIO);
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

void SessionLogFile::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace qnv
