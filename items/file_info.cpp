#include "items/file_info.h"

#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/regular_file.h"
#include "session/session.h"

namespace qnv {

uint32_t GetImageFileSize(const std::string& path) {
  // Only a regular file of at most 4 GiB has a size: a FIFO, a folder or a
  // device counts as missing, as does a file whose length 32 bits cannot hold.
  platform::RegularFile file;
  if (file.Open(path) != platform::FileStatus::Ok) return 0;
  return static_cast<uint32_t>(file.Size());
}

std::optional<FileSum> ComputeFileSum(const std::string& path) {
  platform::RegularFile file;
  if (file.Open(path) != platform::FileStatus::Ok) return std::nullopt;
  FileSum result;
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t total = 0;
  for (;;) {
    const long got = file.Read(buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    for (long i = 0; i < got; ++i) result.sum += buffer[static_cast<size_t>(i)];
    total += static_cast<uint64_t>(got);
    // A file that grew past 4 GiB while it was read has no size.
    if (total > platform::RegularFile::kMaxSize) return std::nullopt;
  }
  result.size = static_cast<uint32_t>(total);
  return result;
}

std::string FileNameOf(const std::string& path) {
  const size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? path : path.substr(last + 1);
}

void ShowFileName(Session& session, const std::string& path) {
  if (session.view != nullptr) session.view->SetField(ViewField::FileName, FileNameOf(path));
}

void ShowFileChecksum(Session& session, const std::string& path) {
  const std::optional<FileSum> sum = ComputeFileSum(path);
  if (!sum || session.view == nullptr) return;
  char text[32];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(sum->sum));
  session.view->SetField(ViewField::Checksum, text);
}

std::string DateText() {
  return platform::DateText(platform::LocalNow());
}

}  // namespace qnv
