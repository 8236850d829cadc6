/*
 * Writes a dump into a work file and moves it to the chosen name only on success. Create opens the
 * work file and the Sink lambda appends blocks to it. Commit, KeepPartial and Discard each close
 * it first through Close, and every step records its problem in failure_.
 */
#include "dump/dump_file.h"

#include <cerrno>

namespace qnv {

DumpFile::DumpFile(std::string chosenPath, std::string workPath)
    : chosenPath_(std::move(chosenPath)),
      workPath_(workPath.empty() ? chosenPath_ + ".partial" : std::move(workPath)) {}

DumpFile::~DumpFile() {
  Close();
}

bool DumpFile::Create() {
  Close();
  file_ = platform::CreateWorkFile(chosenPath_, workPath_, &failure_);
  return file_ != nullptr;
}

ReadBackDataSink DumpFile::Sink() {
  return [this](const uint8_t* data, size_t length) {
    if (length == 0) return true;
    errno = 0;
    if (file_ != nullptr && data != nullptr && std::fwrite(data, 1, length, file_) == length) {
      return true;
    }
    // Taken at once: the failed write's reason is still in errno.
    failure_ = {workPath_, platform::SystemReason(errno != 0 ? errno : EIO)};
    return false;
  };
}

bool DumpFile::Close() {
  if (file_ == nullptr) return true;
  std::FILE* file = file_;
  // Cleared before finishing, so any later Close returns true at once instead of finishing the
  // same stream twice.
  file_ = nullptr;
  return platform::FinishFile(file, workPath_, &failure_);
}

bool DumpFile::Commit() {
  return Close() && platform::MoveIntoPlace(workPath_, chosenPath_, &failure_);
}

uint64_t DumpFile::KeepPartial() {
  Close();
  return platform::FileLength(workPath_);
}

void DumpFile::Discard() {
  Close();
  platform::RemoveFile(workPath_);
}

}  // namespace qnv
