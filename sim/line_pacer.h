#pragma once

#include <cstddef>
#include <cstdint>

namespace qnv::sim {

// One direction of a serial line: how many bytes may cross it by now at the
// phone's speed (10 bits a byte, 11 with even parity). Fed with wall-clock
// time: the line's speed is real, whatever the time scale of the pauses.
// A short burst may go at once after a quiet spell (the FIFOs), never more.
class LinePacer {
 public:
  // Lets `wallMs` more of line time pass at `bitsPerSecond`. What it lets
  // through is capped at one burst, or at the `bytesWaiting` that stood
  // ready to cross all that time when they are more: a busy line carried
  // them however late its owner comes round.
  void Advance(double wallMs, uint32_t bitsPerSecond, bool evenParity, size_t bytesWaiting = 0);
  // Whole bytes that may cross now.
  size_t Allowed() const { return static_cast<size_t>(budget_); }
  // `n` bytes crossed (at most Allowed()).
  void Take(size_t n) { budget_ -= static_cast<double>(n); }
  // Wall-clock milliseconds until the next byte may cross (0 when one may).
  double MsUntilNextByte() const { return MsUntilBytes(1); }
  // Wall-clock milliseconds until `n` bytes may cross (0 when they may).
  double MsUntilBytes(size_t n) const;
  // Nothing is waiting to cross: the quiet time is not carried forward. A
  // UART that takes its bytes from a queue cannot catch up on time the line
  // stood idle.
  void Quiet() { budget_ = 0; }

  // The burst a quiet line collects at most: 256 bytes or 20 ms of the line,
  // whichever is more.
  static double BurstBytes(double bytesPerMs);

 private:
  double budget_ = 0;      // bytes, fractions included
  double bytesPerMs_ = 0;  // of the last Advance
};

}  // namespace qnv::sim
