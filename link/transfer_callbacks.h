#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qnv {

// How a block or section of a program transfer fared.
enum class ProgressStatus {
  BlockAccepted,     // the phone took the block; the report carries its checksum
  ChecksumMismatch,  // the echoed sum differed
  SectionStarted,    // a section's frame has been sent
  Resend,            // the phone asked for the block again
  PhoneFailed,       // the phone reported failure
  UnexpectedByte,    // a status byte the engine did not expect
  NoAnswer,          // link error or time-out
};

// Progress of the program engines, reported by named calls. Calls come from
// the job's worker thread and must return before the transfer goes on. The
// job's progress (jobs/) turns them into log lines, units and block events.
class ProgressReport {
 public:
  virtual ~ProgressReport() = default;
  // A piece of `bytes` (at most BLOCK_PIECE_SIZE) of the block for flash
  // `address` went out.
  virtual void PieceSent(uint32_t /*address*/, uint32_t /*bytes*/) {}
  // A whole block of `length` bytes for flash `address` went out: one unit
  // of work, before its checksum is answered.
  virtual void BlockSent(uint32_t /*address*/, uint32_t /*length*/) {}
  // How the block or section fared; `checksum` is the block's sum for
  // BlockAccepted and 0 otherwise.
  virtual void Status(ProgressStatus /*status*/, uint8_t /*checksum*/ = 0) {}
};

// A report that ignores every call.
inline ProgressReport& SilentProgress() {
  static ProgressReport silent;
  return silent;
}

// Read-back block callback; the window's DumpBlockCallBack binds to it.
//   blockDone 0 after each 1 KiB piece, 1 after the whole block
//   ignored   a pointer the receiver must not use (always null)
//   address   flash address of the block
using ReadBackBlockCallback =
    std::function<void(uint8_t blockDone, const void* ignored, uint32_t address)>;

// Read-back data sink; the window's DumpDataSink binds to it. Stores one
// block. Returns false when the block could not be stored (e.g. the dump file
// could not be written), which ends the read-back with RC_FILE_WRITE_ERROR.
using ReadBackDataSink = std::function<bool(const uint8_t* data, size_t length)>;

}  // namespace qnv
