#pragma once

#include <atomic>
#include <cstdint>

namespace qnv {

// The counters of the running job: the worker writes them, the window reads
// them (title, bar, unit counter).
struct JobProgress {
  std::atomic<int> percent{0};
  std::atomic<int32_t> unitsDone{0};  // progress units of the job
  std::atomic<int32_t> unitsTotal{0};
  // The steps' elapsed times since the last DOWNLOAD press.
  std::atomic<double> totalElapsedSeconds{0.0};
  // The address the dump's next block line shows.
  std::atomic<uint32_t> dumpCursor{0};
};

}  // namespace qnv
