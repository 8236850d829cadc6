/*
 * Copies the fuzzer's bytes into a new temporary file for readers that take a path, and deletes
 * that file when the object is destroyed.
 */
#pragma once

// The fuzzer's bytes as a file, for readers that take a path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qnv::fuzz {

class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) {
    char name[] = "/tmp/qnv_fuzz_XXXXXX";
    const int fd = ::mkstemp(name);
    // With no file made, the path stays empty, so the destructor unlinks nothing.
    if (fd < 0) return;
    path_ = name;
    size_t done = 0;
    // A write may take only part of the rest, so this loops; a failed call leaves the file short.
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  ~InputFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qnv::fuzz
