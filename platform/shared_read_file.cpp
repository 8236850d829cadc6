#include "platform/shared_read_file.h"

namespace qnv::platform {

bool SharedReadFile::Open(const std::string& path) {
  Close();
  // No length limit here: the readers judge the length themselves.
  if (file_.Open(path, UINT64_MAX) != FileStatus::Ok || !file_.LockShared()) {
    file_.Close();
    return false;
  }
  return true;
}

void SharedReadFile::Close() {
  file_.Close();  // releases the shared lock
}

uint64_t SharedReadFile::Size() const {
  return file_.CurrentSize();
}

long SharedReadFile::Read(uint8_t* buffer, size_t n) {
  return file_.Read(buffer, n);
}

bool SharedReadFile::ReadExactly(uint8_t* buffer, size_t n) {
  return file_.ReadUpTo(buffer, n) == static_cast<long>(n);
}

}  // namespace qnv::platform
