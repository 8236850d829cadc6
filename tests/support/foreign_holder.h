#pragma once

#include <sys/types.h>

#include <string>

namespace qnv::test {

// Another program that holds a device open without any lock, as a terminal
// program or a modem manager does: `sleep` with the device as its standard
// input, in a process of its own. The device is open once the constructor
// returns; the destructor ends the program.
class ForeignHolder {
 public:
  explicit ForeignHolder(const std::string& devicePath);
  ~ForeignHolder();
  ForeignHolder(const ForeignHolder&) = delete;
  ForeignHolder& operator=(const ForeignHolder&) = delete;

  // 0 when the program could not be started.
  pid_t Pid() const { return pid_; }
  // Its name in /proc, as the messages show it.
  static constexpr const char* kCommand = "sleep";

 private:
  pid_t pid_ = 0;
};

}  // namespace qnv::test
