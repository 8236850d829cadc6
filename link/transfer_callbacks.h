#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qnv {

// Progress of the program engines. The window's ProgressCallBackFunc binds to
// this. Arguments, in order:
//   tick          nonzero: one unit of work is done
//   status        nonzero: codeOrAddress is a ProgressStatus, not an address
//   codeOrAddress ProgressStatus, or the flash address of the block just sent
//   valueOrLength status 0: the block checksum byte; tick: the block length;
//                 otherwise 0 (one call passes the block length)
//   erase         nonzero when the unit was an erase (the engines pass 0)
// Calls come from the job worker thread and must return before the transfer
// goes on. An empty function is allowed and simply not called.
using ProgressCallback = std::function<void(uint8_t tick, uint8_t status, uint32_t codeOrAddress,
                                            int32_t valueOrLength, uint8_t erase)>;

// Status codes passed as codeOrAddress when status is nonzero.
enum ProgressStatus : uint32_t {
  PROGRESS_BLOCK_ACCEPTED = 0,     // valueOrLength holds the checksum
  PROGRESS_CHECKSUM_MISMATCH = 1,  // the echoed sum differed
  PROGRESS_SECTION_STARTED = 2,    // its frame has been sent
  PROGRESS_RESEND = 3,             // the phone asked for the block again
  PROGRESS_PHONE_FAILED = 4,       // the phone reported failure
  PROGRESS_UNEXPECTED_BYTE = 5,    // a status byte the engine did not expect
  PROGRESS_NO_ANSWER = 6,          // link error or time-out
};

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
