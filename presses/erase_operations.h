#pragma once

#include "items/job_context.h"
#include "session/job_outcome.h"
#include "session/job_runner.h"

namespace qnv {

// The buttons that erase, format or replace the boot loader, and START with
// "Auto All Download". Like the buttons of operations.h each runs on the
// caller's (window) thread, asks its warning where it has one (Declined
// when the operator answers "Cancel": nothing is sent, no port opened),
// refuses without a COM port, sets the DownloadItem code and starts one job
// on `runner`. A job that needs the other flash driver first tells the
// running one to give way, on the worker ahead of the job.

// "NAND Erase", "Er. Bootloader", "NOR All Sectors Erase": warning 131
// unless the job started last was a whole-phone job (DownloadItem 21).
[[nodiscard]] PressResult PressNandErase(JobContext& ctx, JobRunner& runner);
[[nodiscard]] PressResult PressBootloaderErase(JobContext& ctx, JobRunner& runner);
[[nodiscard]] PressResult PressNorAllSectorsErase(JobContext& ctx, JobRunner& runner);
// "HVZ Format", "RKD_Format": the step asks its own warning on the worker.
[[nodiscard]] PressResult PressHvzFormat(JobContext& ctx, JobRunner& runner);
[[nodiscard]] PressResult PressRkdFormat(JobContext& ctx, JobRunner& runner);
// "DL. Bootloader": warning 140; "Cancel" leaves the window as it was.
[[nodiscard]] PressResult PressBootloaderDownload(JobContext& ctx, JobRunner& runner);
// "Check Bad block ": only the driver change; the window then goes idle.
[[nodiscard]] PressResult PressCheckBadBlock(JobContext& ctx, JobRunner& runner);

// START with "Auto All Download" (StartConnect hands over to it once the
// cable is known): the files of every item must exist; then the
// whole-phone job.
[[nodiscard]] PressResult StartAutoAll(JobContext& ctx, JobRunner& runner);

}  // namespace qnv
