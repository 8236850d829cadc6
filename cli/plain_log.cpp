#include "cli/plain_log.h"

namespace qnv::cli {

bool PlainLog::Open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_.is_open()) {
    *error = "cannot write the log file '" + path + "'";
    return false;
  }
  return true;
}

void PlainLog::Write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.is_open()) return;
  held_ += text;
  const size_t cut = held_.rfind('\n');
  if (cut == std::string::npos) return;
  file_.write(held_.data(), static_cast<std::streamsize>(cut + 1));
  file_.flush();
  held_.erase(0, cut + 1);
}

void PlainLog::WriteLines(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.is_open()) return;
  EndHeldLineLocked();
  file_ << lines;
  if (!lines.empty() && lines.back() != '\n') file_ << '\n';
  file_.flush();
}

void PlainLog::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.is_open()) return;
  EndHeldLineLocked();
  file_.flush();
}

void PlainLog::EndHeldLineLocked() {
  if (held_.empty()) return;
  file_ << held_ << '\n';
  held_.clear();
}

}  // namespace qnv::cli
