#pragma once

#include <cstddef>
#include <cstdint>

#include "link/transfer_callbacks.h"

namespace qnv {

struct Session;

// The window's ProgressCallBackFunc, bound to one job's context: program and
// erase progress of the engines. A block adds a unit, writes its log line,
// moves the bar, the unit counter and the title percentage, blinks the
// area button and raises a BlockDone event; a status finishes the block's
// line.
class ProgressCallBackFunc final : public ProgressReport {
 public:
  explicit ProgressCallBackFunc(Session& session) : session_(session) {}
  void PieceSent() override;
  void BlockSent(uint32_t address, uint32_t length) override;
  void Status(ProgressStatus status, uint8_t checksum = 0) override;

 private:
  Session& session_;
};

// Read-back progress of the job: one line per whole block (DumpBlockCallBack).
ReadBackBlockCallback DumpBlockCallBack(Session& session);

// End report of a multi-step job: the total elapsed time and the notice box.
void FinishSequence(Session& session);

}  // namespace qnv
