#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/result_code.h"
#include "link/serial_link.h"

namespace qnv {

struct Session;

// One written run of flash and where its bytes are in the file.
struct WrittenRange {
  uint32_t address = 0;
  uint64_t fileOffset = 0;
  uint32_t length = 0;  // flash data bytes
};

// The runs a section image wrote: one per section, at its own address.
// Empty when the file cannot be read.
std::vector<WrittenRange> SectionRanges(const std::string& path);

// Reads each range back through the read-back transfer (`readCommand`
// FC_NorRead or FC_NandRead) on the job's link, with the driver that wrote
// it, and compares it with the file. Logs one line per range: "OK", or the
// first differing address and how many bytes differ. `withSpare`: the
// whole-flash image, whose read-back and file both carry every erase block's
// spare bytes after its data.
// Results: 0; RC_VERIFY_MISMATCH; RC_FILE_OPEN_ERROR; the read-back's code.
ResultCode VerifyWritten(Session& session, SerialLink& link, uint32_t readCommand,
                         const std::string& path, const std::vector<WrittenRange>& ranges,
                         bool withSpare = false);

}  // namespace qnv
