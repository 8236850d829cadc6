#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/result_code.h"
#include "link/serial_link.h"

namespace qnv {

struct JobContext;

// What one NOR or NAND item step writes and how it reports.
struct DownloadStepItem {
  bool nand = false;
  const char* header = "";  // colour 4, before the work
  std::string startLine;    // default colour, before the dashes
  std::string path;         // file for the CheckSum and Filename boxes
  uint32_t size = 0;        // File Size box
  // The transfer itself on the open, speed-switched job link.
  std::function<ResultCode(SerialLink&)> work;
};

// The frame shared by the NOR and NAND steps: driver load over UART,
// header, speed list, job link, speed switch, file boxes, the work, speed
// back, elapsed time, end boxes and window state.
bool RunDownloadStep(JobContext& ctx, uint8_t item, int sequenceRole, const DownloadStepItem& step);

}  // namespace qnv
