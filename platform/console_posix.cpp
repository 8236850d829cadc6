/*
 * Answers terminal questions about the standard streams through descriptors 0, 1 and 2, and turns
 * interrupt signals into callbacks on a thread that waits for them with sigwait.
 */
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"

namespace qnv::platform {

bool IsTerminal(StdStream stream) {
  return ::isatty(static_cast<int>(stream)) == 1;
}

int TerminalColumns(StdStream stream) {
  struct winsize size {};
  if (::ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool SameFile(StdStream a, StdStream b) {
  struct stat first {};
  struct stat second {};
  if (::fstat(static_cast<int>(a), &first) != 0 || ::fstat(static_cast<int>(b), &second) != 0) {
    return false;
  }
  // One device and inode means one open file, as with 2>&1 or a shared terminal.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool ConsoleTakesColour(StdStream) {
  return true;
}

namespace {
sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);  // a closed terminal stops the job like SIGTERM
  return set;
}
}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void(int)> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
  const sigset_t set = InterruptSignals();
  // The mask passes to the watcher and to every later thread, so the signals wait for sigwait
  // instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this]() {
    const sigset_t signals = InterruptSignals();
    int count = 0;
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (stopping_.load()) return;
      onInterrupt_(++count);
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  stopping_.store(true);
  // stopping_ is set first, so the SIGTERM sent here makes sigwait return and the thread leaves
  // without calling onInterrupt_.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace qnv::platform
