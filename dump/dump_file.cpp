#include "dump/dump_file.h"

#include <cerrno>

#include "jobs/job_context.h"
#include "jobs/progress_callbacks.h"

namespace qnv {

DumpFile::DumpFile(JobContext& ctx, std::string chosenPath, std::string workPath)
    : ctx_(ctx),
      chosenPath_(std::move(chosenPath)),
      workPath_(workPath.empty() ? chosenPath_ + ".partial" : std::move(workPath)) {}

DumpFile::~DumpFile() {
  Close();
}

bool DumpFile::Create() {
  Close();
  ctx_.dumpFile = platform::CreateWorkFile(chosenPath_, workPath_, &failure_);
  return ctx_.dumpFile != nullptr;
}

ReadBackDataSink DumpFile::Sink() {
  return [this, sink = DumpDataSink(ctx_)](const uint8_t* data, size_t length) {
    errno = 0;
    if (sink(data, length)) return true;
    // Taken at once: the failed write's reason is still in errno.
    failure_ = {workPath_, platform::SystemReason(errno != 0 ? errno : EIO)};
    return false;
  };
}

bool DumpFile::Close() {
  if (ctx_.dumpFile == nullptr) return true;
  std::FILE* file = ctx_.dumpFile;
  ctx_.dumpFile = nullptr;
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
