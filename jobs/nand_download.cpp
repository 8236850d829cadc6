/*
 * Builds the DownloadStepItem of one NAND item and hands it to RunDownloadStep. Each case fills
 * the log texts, the file shown in the boxes with its measured size, and the target address; the
 * shared path then programs that file at that address. The file-system item instead gives the link
 * to ctx.populateFileSystem and returns from its own case.
 */
#include "jobs/nand_download.h"

#include <cstdio>

#include "jobs/download_items.h"
#include "jobs/download_step.h"
#include "jobs/job_context.h"
#include "jobs/progress_callbacks.h"
#include "link/transfer.h"

namespace qnv {

bool RunNandDownload(JobContext& ctx, uint8_t item, int sequenceRole) {
  const ProgressCallback progress = ProgressCallBackFunc;
  const uint8_t mode = ctx.linkMode;
  DownloadStepItem step;
  step.nand = true;
  std::string programPath;
  uint32_t address = 0;
  switch (item) {
    case ITEM_RSRC1:
      step.header = "\n  * NAND : Rsrc1 Download";
      step.startLine = "\n    Now Rsrc1 Download start!!\n";
      programPath = step.path = ctx.m_strRscrFileName;
      step.size = ctx.rsrc1Size;
      address = RSRC1_NAND_ADDRESS;
      break;
    case ITEM_RSRC2:
      step.header = "\n  * NAND : Rsrc2 Download";
      step.startLine = "\n    Now Rsrc2 Download start!!\n";
      programPath = step.path = ctx.m_strRscr2FileName;
      step.size = ctx.rsrc2Size;
      address = RSRC2_NAND_ADDRESS;
      break;
    case ITEM_ENTIRE_FLASH:
      step.header = "\n  * NAND : Entire Flash Download";
      step.startLine = "\n    Now HVZ Flash Download start!!\n";
      programPath = step.path = ctx.m_strEntireFlashFileName;
      step.size = ctx.entireFlashSize;
      address = RAW_NAND_ADDRESS;
      break;
    case ITEM_MANUAL_NAND: {
      // Read here as the DOWNLOAD checks stored it, already rounded down to a NAND unit.
      address = ctx.manualStartAddress.load();
      char line[128];
      std::snprintf(line, sizeof line,
                    "\n    Now Manual Download start!!( Start address : 0x%x File Size : %d )\n",
                    address, static_cast<int>(ctx.manualNandSize));
      step.header = "\n  * NAND : Manual Download";
      step.startLine = line;
      programPath = step.path = ctx.m_strManualNandImage;
      step.size = ctx.manualNandSize;
      break;
    }
    case ITEM_FILE_SYSTEM:
      step.header = "\n  * NAND : HVZ Format & Download";
      step.startLine = "\n    Now HVZ Download start!!\n";
      step.path = ctx.m_strFactoryFSFileName;
      step.size = ctx.hvzSize;
      // Captures ctx by reference; the step fails when no populateFileSystem hook is set or the
      // hook returns false.
      step.work = [&ctx](SerialLink& link) {
        const bool built = ctx.populateFileSystem && ctx.populateFileSystem(ctx, link);
        return built ? RC_OK : RC_ERROR;
      };
      return RunDownloadStep(ctx, item, sequenceRole, step);
    default:
      // Any other item code runs no step and reports failure.
      return false;
  }
  // The cases that reach here have copied their path and address, and the lambda captures both by
  // value.
  step.work = [mode, programPath, address, progress](SerialLink& link) {
    return NandProgramFile(mode, link, programPath, address, progress);
  };
  return RunDownloadStep(ctx, item, sequenceRole, step);
}

}  // namespace qnv
