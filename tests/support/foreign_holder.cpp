#include "tests/support/foreign_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qnv::test {

ForeignHolder::ForeignHolder(const std::string& devicePath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, devicePath.c_str(), O_RDWR | O_NOCTTY,
                                   0);
  char program[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {program, seconds, nullptr};
  pid_t pid = 0;
  // posix_spawn returns once the child has run its file actions and started
  // the program (or failed to): the device is open by then.
  if (::posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ForeignHolder::~ForeignHolder() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace qnv::test
