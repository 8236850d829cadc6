/*
 * Helpers built on RegularFile: a loop that fills a buffer from repeated reads, a probe that opens
 * and closes at once, and a whole-file read bounded by a size limit.
 */
#include "platform/regular_file.h"

namespace qnv::platform {

long RegularFile::ReadUpTo(uint8_t* buffer, size_t n) {
  size_t done = 0;
  // Read may return fewer bytes than asked, so it is called again until n bytes have arrived or it
  // reports the end.
  while (done < n) {
    const long got = Read(buffer + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

FileStatus ProbeRegularFile(const std::string& path, uint64_t maxSize) {
  RegularFile file;
  return file.Open(path, maxSize);
}

FileStatus ReadWholeRegularFile(const std::string& path, uint64_t maxSize, std::string& text) {
  text.clear();
  RegularFile file;
  const FileStatus status = file.Open(path, maxSize);
  if (status != FileStatus::Ok) return status;
  // The buffer is sized from the length measured at open; bytes appended after that are not read.
  text.resize(static_cast<size_t>(file.Size()));
  const long got = file.ReadUpTo(reinterpret_cast<uint8_t*>(text.data()), text.size());
  if (got < 0) {
    text.clear();
    return FileStatus::Unreadable;
  }
  // A file that shrank since it was measured: what was there.
  text.resize(static_cast<size_t>(got));
  return FileStatus::Ok;
}

}  // namespace qnv::platform
