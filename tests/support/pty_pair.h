#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qnv::test {

// A pseudo-terminal standing in for the serial cable to the phone.
//
// The tool under test opens SlavePath() like any serial port (through
// SerialPort, PortOpen or a port map entry). The test plays the phone on the
// master side with the helpers below, or on MasterFd() directly (non-blocking).
//
// The pair keeps its own descriptor of the slave open, so the tool may open
// and close the port as often as it likes without the master seeing a
// hang-up; the slave starts in raw mode, so bytes written before the tool
// configures the port arrive unchanged. That descriptor is the test
// process's own, so the tool in this process does not take it for another
// program holding the port; a forked child that opens the port does.
// CloseMaster() pulls the cable: the tool's next port call fails.
//
//   qnv::test::PtyPair pty;
//   ASSERT_TRUE(pty.Ok());
//   link.portName = pty.SlavePath();
//   pty.Write({0xA5});                       // the phone speaks
//   auto echo = pty.ReadExactly(1, 5000);    // what the tool sent
//
// Time limits are wall-clock milliseconds (not scaled).
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // False when no pseudo-terminal could be made (the other calls then fail).
  bool Ok() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Writes all bytes to the tool, waiting for room up to timeoutMs in total.
  // True when everything went out.
  bool Write(const std::vector<uint8_t>& bytes, int timeoutMs = 5000);
  bool Write(std::string_view bytes, int timeoutMs = 5000);

  // Reads until n bytes arrived or timeoutMs passed; returns what arrived
  // (fewer than n on time-out or hang-up). To collect "whatever comes
  // within a while", pass a generous n.
  std::vector<uint8_t> ReadExactly(size_t n, int timeoutMs = 5000);
  // Drops everything the tool has sent so far.
  void Drain();

  void CloseMaster();

  // Holds the line towards the phone, as flow control does: the tool's
  // writes move nothing and its port reports no room until released.
  void HoldToolOutput(bool hold);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace qnv::test
