/*
 * Measures image files for the checks and the window boxes: size, an additive byte checksum and
 * the bare file name, plus the date text sent to the phone. A missing or unreadable file yields
 * size 0 or no sum, which callers treat as absent; ShowFileChecksum then leaves its box unchanged.
 */
#include "jobs/file_info.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "jobs/job_context.h"
#include "platform/clock.h"

namespace qnv {

uint32_t GetImageFileSize(const std::string& path) {
  if (path.empty()) return 0;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return 0;
  const std::streamoff size = file.tellg();
  // Zero covers both an empty file and a failed tellg, so callers see a single "absent" value.
  if (size <= 0) return 0;
  // Files beyond 4 GiB saturate: every size check refuses them.
  return size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

std::optional<FileSum> ComputeFileSum(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  FileSum result;
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  // Reads 64 KiB blocks until the stream stops; the last short read still adds its gcount bytes,
  // each adding its unsigned value 0 to 255.
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      result.sum += static_cast<uint8_t>(buffer[static_cast<size_t>(i)]);
    }
    total += static_cast<uint64_t>(got);
  }
  // EOF and fail bits are expected at the end of the file; only bad() counts as a read error.
  if (file.bad()) return std::nullopt;
  result.size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  return result;
}

std::string FileNameOf(const std::string& path) {
  // Either separator counts, so "C:\a/b.bin" gives "b.bin"; a path without one is returned whole.
  const size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? path : path.substr(last + 1);
}

void ShowFileName(JobContext& ctx, const std::string& path) {
  if (ctx.view != nullptr) ctx.view->SetControlText(IDC_FILENAME, FileNameOf(path));
}

void ShowFileChecksum(JobContext& ctx, const std::string& path) {
  const std::optional<FileSum> sum = ComputeFileSum(path);
  if (!sum || ctx.view == nullptr) return;
  char text[32];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(sum->sum));
  ctx.view->SetControlText(IDC_CHECKSUM, text);
}

std::string DateText() {
  return platform::DateText(platform::LocalNow());
}

}  // namespace qnv
