#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "items/download_items.h"
#include "items/download_plan.h"
#include "link/result_code.h"
#include "link/serial_link.h"
#include "session/job_outcome.h"

namespace qnv {

struct Session;

// Whether a step runs on its own or as one step of a sequence (which then
// shows its own end report).
enum class SequenceRole { Alone, InSequence };

// What one NOR or NAND item step writes and how it reports.
struct DownloadStepItem {
  const DownloadItemInfo* item = nullptr;
  std::string startLine;    // default colour, before the dashes
  std::string path;         // file for the CheckSum and Filename boxes
  uint32_t size = 0;        // File Size box
  uint32_t address = 0;     // flash address; 0 when the file's sections carry their own
  uint64_t dataBytes = 0;   // what the transfer sends (TransferStart::dataBytes)
  DownloadOptions options;  // the reboot and the row decide the end
  // The transfer itself on the open, speed-switched job link.
  std::function<ResultCode(SerialLink&)> work;
};

// A NOR or NAND item step on the shared step frame (step_frame.h): driver
// load over UART, header, speed list, job link, speed switch, then its own
// file boxes and transfer, speed back, reboot, elapsed time, end boxes and
// window state.
[[nodiscard]] JobResult RunDownloadStep(Session& session, SequenceRole role,
                                        const DownloadStepItem& step);

}  // namespace qnv
