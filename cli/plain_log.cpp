/*
 * Writes the plain log file line by line under one mutex. Write holds back any text after the last
 * newline until that line ends, while WriteLines and Finish first end the held line with a newline
 * of their own. Nothing is written or kept before the file is open.
 */
#include "cli/plain_log.h"

namespace qnv::cli {

PlainLog::PlainLog(platform::OutputSink::LostHandler onLost) : sink_(std::move(onLost)) {}

platform::OutputOpenResult PlainLog::Open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string why;
  const platform::OutputOpenResult result = sink_.Open(path, platform::OutputMode::Replace, &why);
  if (result != platform::OutputOpenResult::Opened) {
    *error = "cannot write the log file " + why;
  }
  return result;
}

void PlainLog::Write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sink_.IsOpen()) return;
  held_ += text;
  // Only whole lines go out: with "ab\ncd" held, "ab\n" is written and "cd" is kept.
  const size_t cut = held_.rfind('\n');
  if (cut == std::string::npos) return;
  sink_.Write(std::string_view(held_).substr(0, cut + 1));
  held_.erase(0, cut + 1);
}

void PlainLog::WriteLines(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sink_.IsOpen()) return;
  EndHeldLineLocked();
  std::string text(lines);
  // Lines are always ended, so the next Write starts on a fresh line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  sink_.Write(text);
}

void PlainLog::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sink_.IsOpen()) return;
  EndHeldLineLocked();
}

// Callers already hold mutex_.
void PlainLog::EndHeldLineLocked() {
  if (held_.empty()) return;
  sink_.Write(held_ + '\n');
  held_.clear();
}

}  // namespace qnv::cli
