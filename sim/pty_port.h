#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/phone_core.h"

namespace qnv::sim {

// The phone's end of a pseudo-terminal: the simulator holds the master and
// the tool opens the slave device (or a symbolic link to it). No slave
// descriptor is kept, so the master reports a hang-up while the tool has the
// port closed and that is how opens and closes are seen. It is also why the
// tool, which refuses a port that another program has open, never counts the
// simulator: the master is a device of its own (the multiplexer's), and the
// line settings are read and reset through it. The tool's bytes are never
// thrown away here: after a close they are read to the end, and what a quick
// new open writes belongs to the next session.
class PtyPort {
 public:
  PtyPort() = default;
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // Creates the pseudo-terminal and, when linkPath is set, points a
  // symbolic link there at the slave (replacing an older link, never a
  // regular file).
  bool Create(const std::string& linkPath, std::string* error);
  // Closes the master (the tool's open descriptor then fails) and removes
  // the link.
  void Destroy();
  bool IsOpen() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }

  struct Status {
    bool slaveOpen = false;
    bool readable = false;
    bool writable = false;
  };
  // Waits at most timeoutMs (to the microsecond) for what is wanted; a
  // hang-up is always seen.
  Status Poll(double timeoutMs, bool wantRead, bool wantWrite);
  // Whether the tool has the port open now.
  bool SlaveOpen();
  // What one read brought.
  struct Received {
    size_t bytes = 0;           // the tool's bytes in the buffer
    bool any = false;           // bytes or news of the tool's line came
    bool outputPurged = false;  // the tool purged its unsent output
  };
  // One non-blocking read of the tool's bytes, or of news of its line (the
  // master runs in packet mode for that); nothing when nothing is there or
  // the slave is closed.
  Received Read(uint8_t* buffer, size_t n);
  size_t Write(const uint8_t* data, size_t n);
  // The tool's bytes waiting to be read now.
  size_t BytesWaiting() const;
  // The tool's line settings as it set them on its side.
  HostLine Line() const;
  // Switches parity checking off on the tool's side, as a port is when it
  // is opened next (the tool's speed and data stay as they are).
  void ClearParityCheck();

 private:
  int master_ = -1;
  std::string slavePath_;
  std::string linkPath_;
};

// The slave's speed as set through termios2, read on the master; 0 if unknown.
uint32_t PtySlaveSpeed(int masterFd);

}  // namespace qnv::sim
