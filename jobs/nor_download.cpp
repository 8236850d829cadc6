/*
 * Builds the DownloadStepItem of one NOR item and hands it to RunDownloadStep. The image set
 * passes SECTION_MARKER_A or SECTION_MARKER_B by the bootloader option and then sends the date;
 * the calibration set always passes SECTION_MARKER_B; the manual image passes the typed address
 * and its measured length.
 */
#include "jobs/nor_download.h"

#include <cstdio>

#include "jobs/download_items.h"
#include "jobs/download_step.h"
#include "jobs/file_info.h"
#include "jobs/job_context.h"
#include "jobs/progress_callbacks.h"
#include "link/flash_commands.h"
#include "link/section_image.h"
#include "link/transfer.h"

namespace qnv {

bool RunNorDownload(JobContext& ctx, uint8_t item, int sequenceRole) {
  const ProgressCallback progress = ProgressCallBackFunc;
  const uint8_t mode = ctx.linkMode;
  DownloadStepItem step;
  step.nand = false;
  switch (item) {
    case ITEM_IMGSET: {
      step.header = "\n  * NOR : Imgset Download";
      step.startLine = "\n    imgset Download start!!\n";
      step.path = ctx.m_strImageFileName;
      step.size = ctx.imageSetSize;
      // Bootloader option on gives SECTION_MARKER_A; off gives SECTION_MARKER_B, the same value
      // the calibration set uses.
      const uint32_t marker = ctx.includeBootloader != 0 ? SECTION_MARKER_A : SECTION_MARKER_B;
      step.work = [&ctx, mode, marker, progress](SerialLink& link) {
        const ResultCode written =
            NorProgramFile(mode, link, ctx.m_strImageFileName, marker, 0, progress);
        // A failed write skips the date, so the step reports the write's own result code.
        if (written != RC_OK) return written;
        // The phone keeps the date of its last image set.
        return SendDate(link, DateText());
      };
      break;
    }
    case ITEM_CALSET:
      step.header = "\n  * NOR : Calset Download";
      step.startLine = "\n    Now W381_calset Downloading start!!\n";
      step.path = ctx.m_strParamDepFileName;
      step.size = ctx.calsetSize;
      step.work = [&ctx, mode, progress](SerialLink& link) {
        return NorProgramFile(mode, link, ctx.m_strParamDepFileName, SECTION_MARKER_B, 0, progress);
      };
      break;
    case ITEM_MANUAL_NOR: {
      // Read once, after the DOWNLOAD checks rounded it to a NOR block start, and captured by
      // value in the work.
      const uint32_t address = ctx.manualStartAddress.load();
      char line[128];
      std::snprintf(line, sizeof line,
                    "\n    Now Manual Download start!!( Start address : 0x%x File Size : %d\n",
                    address, static_cast<int>(ctx.manualNorSize));
      step.header = "\n  * NOR : Manual Download";
      step.startLine = line;
      step.path = ctx.m_strManualImage;
      step.size = ctx.manualNorSize;
      step.work = [&ctx, mode, address, progress](SerialLink& link) {
        return NorProgramFile(mode, link, ctx.m_strManualImage, address, ctx.manualNorSize,
                              progress);
      };
      break;
    }
    default:
      return false;
  }
  return RunDownloadStep(ctx, item, sequenceRole, step);
}

}  // namespace qnv
