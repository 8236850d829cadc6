#pragma once

#include <cstddef>
#include <cstdint>

#include "link/transfer_callbacks.h"

namespace qnv {

struct Session;

// The window's ProgressCallBackFunc, bound to one job's context and one
// transfer: program and erase progress of the engines. A piece raises a
// PieceSent event with the transfer's bytes so far; a block adds a unit,
// writes its log line, moves the bar, the unit counter and the title
// percentage, blinks the area button and raises a BlockDone event; a status
// finishes the block's line.
class ProgressCallBackFunc final : public ProgressReport {
 public:
  // `transferBytes`: the data bytes the transfer sends in all
  // (TransferStart::dataBytes).
  ProgressCallBackFunc(Session& session, uint64_t transferBytes)
      : session_(session), transferBytes_(transferBytes) {}
  void PieceSent(uint32_t address, uint32_t bytes) override;
  void BlockSent(uint32_t address, uint32_t length) override;
  void Status(ProgressStatus status, uint8_t checksum = 0) override;

 private:
  Session& session_;
  const uint64_t transferBytes_;
  // Bytes on the wire; a block the phone asks for again goes back to where
  // it began.
  uint64_t sent_ = 0;
  uint64_t blockStart_ = 0;  // sent_ when the block now going out began
  bool inBlock_ = false;
  // What the operator has been told: never back, never past the total.
  uint64_t shown_ = 0;
};

// Read-back progress of the job: one line per whole block (DumpBlockCallBack).
ReadBackBlockCallback DumpBlockCallBack(Session& session);

// End report of a multi-step job: the total elapsed time and the notice box.
void FinishSequence(Session& session);

}  // namespace qnv
