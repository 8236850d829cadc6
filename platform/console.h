#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace qnv::platform {

// Standard streams of the process, for the command line's choices of colour
// and progress display.
enum class StdStream { In = 0, Out = 1, Err = 2 };

// Whether the stream is a terminal (not a pipe or a file).
bool IsTerminal(StdStream stream);
// Width of the terminal in columns; 0 when unknown or not a terminal.
int TerminalColumns(StdStream stream);
// Whether two streams write into one file (one pipe, one terminal, one
// regular file, as with 2>&1): what one leaves of a line, the other would
// continue. False when either is closed.
bool SameFile(StdStream a, StdStream b);
// Whether colour escapes written to the stream show as colour: always where
// the terminal reads them itself; on a console that cannot be switched to
// reading them they would show as text, so the command line then colours
// nothing. True for a stream that is no console (a pipe, a file).
bool ConsoleTakesColour(StdStream stream);

// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP into calls of onInterrupt, made on a
// thread of its own, so a running job can be cancelled cleanly. Construct it
// before any other thread starts: the signals are blocked in the constructing
// thread and so in every thread started after it. On Windows the console's
// Ctrl-C, Ctrl-Break and closing of its window are the interrupts; one
// watcher at a time.
class InterruptWatcher {
 public:
  explicit InterruptWatcher(std::function<void(int count)> onInterrupt);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  std::function<void(int)> onInterrupt_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qnv::platform
