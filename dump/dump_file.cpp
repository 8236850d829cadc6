#include "dump/dump_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "jobs/job_context.h"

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
  ctx_.dumpFile = std::fopen(workPath_.c_str(), "wb");
  return ctx_.dumpFile != nullptr;
}

bool DumpFile::Close() {
  if (ctx_.dumpFile == nullptr) return true;
  const bool flushed = std::fflush(ctx_.dumpFile) == 0 && std::ferror(ctx_.dumpFile) == 0;
  const bool closed = std::fclose(ctx_.dumpFile) == 0;
  ctx_.dumpFile = nullptr;
  return flushed && closed;
}

bool DumpFile::Commit() {
  if (!Close()) return false;
  std::error_code ec;
  std::filesystem::rename(workPath_, chosenPath_, ec);
  return !ec;
}

uint64_t DumpFile::KeepPartial() {
  Close();
  std::error_code ec;
  const auto size = std::filesystem::file_size(workPath_, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

void DumpFile::Discard() {
  Close();
  std::error_code ec;
  std::filesystem::remove(workPath_, ec);
}

}  // namespace qnv
