#pragma once

#include <cstdint>
#include <functional>

#include "session/job_outcome.h"

namespace qnv {

struct Session;

// The steps that erase or format flash without an image file. Each runs on
// the worker on the shared step frame (driver over the cable, own link,
// speed switch), reports in the log and its boxes and leaves the window in
// its state. None of them writes an elapsed time.

// What an erase job reads, taken when its button (or the sequence's DOWNLOAD
// or START) was pressed.
struct ErasePlan {
  uint8_t item = 0;      // the DownloadItem the job runs as
  bool autoAll = false;  // "Auto All Download": no closing box
};

// Erases every NAND block. The plan's item is 24 from the "NAND Erase"
// button, 21 inside a whole-phone sequence (which always reloads the NAND
// driver over the cable and shows no closing box).
[[nodiscard]] JobResult RunNandEraseAll(Session& session, const ErasePlan& plan);

// Erases a NOR area and restarts the phone: item 25 the boot-loader area at
// 0 (0x10000 bytes), item 32 the HVZ area at 0x1E90000 (0x20000 bytes).
// After the restart no flash driver runs (DRIVER_NONE).
[[nodiscard]] JobResult RunNorAreaErase(Session& session, uint8_t item);

// Sends the HVZ or RKD format setting to the NAND driver after the
// operator's confirmation (Cancelled, with nothing sent, when declined).
// The closing box tells the operator to restart the phone, whatever the
// outcome. `confirmed` (optional) runs once the operator said "OK", before
// the step's own work: the button's driver change goes there, so that a
// "Cancel" reaches no port.
[[nodiscard]] JobResult RunHvzFormat(Session& session, const std::function<void()>& confirmed = {});
[[nodiscard]] JobResult RunRkdFormat(Session& session, const std::function<void()>& confirmed = {});

// The NOR flash address that a NOR area erase item clears.
constexpr uint32_t NOR_BOOTLOADER_AREA = 0x0;
constexpr uint32_t NOR_HVZ_AREA = 0x1E90000;

}  // namespace qnv
