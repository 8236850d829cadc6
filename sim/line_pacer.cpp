/*
 * Meters one line direction as a fractional byte budget that grows with wall time at the line's
 * byte rate; at 115200 bit/s without parity that is 11.52 bytes per ms, and the burst cap is
 * max(256, 230.4) = 256 bytes.
 */
#include "sim/line_pacer.h"

#include <algorithm>

namespace qnv::sim {

double LinePacer::BurstBytes(double bytesPerMs) {
  return std::max(256.0, bytesPerMs * 20.0);
}

void LinePacer::Advance(double wallMs, uint32_t bitsPerSecond, bool evenParity,
                        size_t bytesWaiting) {
  const double bitsPerByte = evenParity ? 11.0 : 10.0;
  bytesPerMs_ = bitsPerSecond / bitsPerByte / 1000.0;
  const double most = std::max(BurstBytes(bytesPerMs_), static_cast<double>(bytesWaiting));
  budget_ = std::min(budget_ + std::max(wallMs, 0.0) * bytesPerMs_, most);
}

double LinePacer::MsUntilBytes(size_t n) const {
  const double wanted = static_cast<double>(n);
  if (budget_ >= wanted || bytesPerMs_ <= 0) return 0;
  return (wanted - budget_) / bytesPerMs_;
}

}  // namespace qnv::sim
