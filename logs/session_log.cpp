/*
 * Routes log texts into the running job's file under one mutex, and keeps texts that arrive during
 * a button press until that job's file exists. BeginPress starts keeping only when no file is
 * open. JobStarting closes any earlier file, creates the new one and replays the kept texts into
 * it. JobEnded closes the file unless Hold is in force; Release then closes it.
 */
#include "logs/session_log.h"

namespace qnv {

void SessionLog::BeginPress() {
  std::lock_guard<std::mutex> lock(mutex_);
  pressTexts_.clear();
  keepingPress_ = !file_.IsOpen();
}

void SessionLog::EndPress() {
  std::lock_guard<std::mutex> lock(mutex_);
  keepingPress_ = false;
  pressTexts_.clear();
}

bool SessionLog::JobStarting(const std::string& folder, const platform::LocalDateTime& at,
                             std::string_view port, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A file still held from the job before belongs to that job alone.
  file_.Close();
  endedWhileHeld_ = false;
  std::vector<std::string> texts;
  // The kept texts are taken out before the folder check, so an empty folder or a failed create
  // drops them.
  texts.swap(pressTexts_);
  keepingPress_ = false;
  error.clear();
  if (folder.empty()) return true;
  if (!file_.Create(folder, at, port)) {
    error = file_.Error();
    return false;
  }
  lastPath_ = file_.Path();
  for (const std::string& text : texts) {
    if (!file_.Write(text)) {
      error = file_.Error();
      return false;
    }
  }
  return true;
}

void SessionLog::JobEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_) {
    // Closing waits for Release, so texts logged after the worker stops still reach this job's
    // file.
    endedWhileHeld_ = true;
  } else {
    file_.Close();
  }
}

void SessionLog::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void SessionLog::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = false;
  if (endedWhileHeld_) file_.Close();
  endedWhileHeld_ = false;
}

std::string SessionLog::Append(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_.IsOpen()) return file_.Write(text) ? std::string() : file_.Error();
  // With no file open and no press being kept, a text is dropped without an error.
  if (keepingPress_ && !text.empty()) pressTexts_.emplace_back(text);
  return {};
}

std::string SessionLog::OpenPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_.IsOpen() ? file_.Path() : std::string();
}

std::string SessionLog::LastPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPath_;
}

}  // namespace qnv
