#include "steps/nand_download.h"

#include "items/job_context.h"
#include "link/transfer.h"
#include "platform/text_format.h"
#include "steps/progress_callbacks.h"
#include "steps/verify_written.h"

namespace qnv {

JobResult RunNandDownload(JobContext& ctx, const ItemWrite& write, const DownloadOptions& options,
                          SequenceRole role) {
  const DownloadItemInfo& item = ItemInfo(write.key);
  if (item.flash != Flash::Nand) return JobResult::Failure(item.step, RC_INVALID_ARGUMENT);
  const uint8_t mode = ctx.linkMode;
  const std::string path = write.file;
  const uint32_t size = write.size;
  const bool verify = options.verify;

  DownloadStepItem step;
  step.item = &item;
  step.path = write.boxPath;
  step.size = size;
  step.options = options;
  step.startLine = item.startLine != nullptr ? item.startLine : "";

  if (item.population) {
    step.work = [&ctx, &write](SerialLink& link) {
      const bool built =
          ctx.populateFileSystem && ctx.populateFileSystem(ctx, link, write.fileSystem);
      return built ? RC_OK : RC_ERROR;
    };
    return RunDownloadStep(ctx, role, step);
  }

  const uint32_t address = write.address;
  if (item.typedAddress) {
    step.startLine =
        StrPrintf("\n    Now Manual Download start!!( Start address : 0x%x File Size : %d )\n",
                  address, static_cast<int>(size));
  }
  step.work = [&ctx, mode, path, address, size, verify](SerialLink& link) {
    ProgressCallBackFunc progress(ctx);
    const ResultCode written = NandProgramFile(mode, link, path, address, progress);
    if (written != RC_OK || !verify) return written;
    // The whole-flash image is read back with its spare bytes, as written.
    const bool raw = address == RAW_NAND_ADDRESS;
    const uint32_t length = raw ? RAW_NAND_SIZE : size;
    return VerifyWritten(ctx, link, FC_NandRead, path, {{address, 0, length}}, raw);
  };
  return RunDownloadStep(ctx, role, step);
}

}  // namespace qnv
