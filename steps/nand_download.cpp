/*
 * Turns one planned NAND write into a download step and hands it to RunDownloadStep. The step's
 * work either passes the link to the plan's population callback (the file-system item) or programs
 * the file with NandProgramFile. Programming reports progress through a ProgressCallBackFunc sized
 * to the step's data bytes and, when the options ask for it, reads the flash back through
 * VerifyWritten.
 */
#include "steps/nand_download.h"

#include "link/transfer.h"
#include "platform/text_format.h"
#include "session/session.h"
#include "steps/progress_callbacks.h"
#include "steps/verify_written.h"

namespace qnv {

JobResult RunNandDownload(Session& session, const ItemWrite& write, const DownloadOptions& options,
                          SequenceRole role) {
  const DownloadItemInfo& item = ItemInfo(write.key);
  // A key whose item is not on NAND fails at once with RC_INVALID_ARGUMENT, before any step event
  // or port.
  if (item.flash != Flash::Nand) return JobResult::Failure(item.step, RC_INVALID_ARGUMENT);
  const uint8_t mode = session.linkMode;
  const std::string path = write.file;
  const uint32_t size = write.size;
  const bool verify = options.verify;

  DownloadStepItem step;
  step.item = &item;
  step.path = write.boxPath;
  step.size = size;
  step.address = write.address;
  // The whole-flash image sends RAW_NAND_STREAM_BYTES rather than the file size; the progress bar
  // is sized to this figure.
  step.dataBytes = write.address == RAW_NAND_ADDRESS ? RAW_NAND_STREAM_BYTES : size;
  step.options = options;
  step.startLine = item.startLine != nullptr ? item.startLine : "";

  if (item.population) {
    step.work = [&session, &write](SerialLink& link) {
      const bool built = write.populate && write.populate(session, link, write.fileSystem);
      // An empty populate callback counts as a failure, the same as one that returns false. This
      // path never verifies.
      return built ? RC_OK : RC_ERROR;
    };
    return RunDownloadStep(session, role, step);
  }

  const uint32_t address = write.address;
  if (item.typedAddress) {
    // The manual NAND line shows the address in hex and the size in decimal, e.g. "( Start address
    // : 0x200000 File Size : 4096 )".
    step.startLine =
        StrPrintf("\n    Now Manual Download start!!( Start address : 0x%x File Size : %d )\n",
                  address, static_cast<int>(size));
  }
  step.work = [&session, mode, path, address, size, verify,
               dataBytes = step.dataBytes](SerialLink& link) {
    ProgressCallBackFunc progress(session, dataBytes);
    const ResultCode written = NandProgramFile(mode, link, path, address, progress);
    if (written != RC_OK || !verify) return written;
    // The whole-flash image is read back with its spare bytes, as written.
    const bool raw = address == RAW_NAND_ADDRESS;
    const uint32_t length = raw ? RAW_NAND_SIZE : size;
    return VerifyWritten(session, link, FC_NandRead, path, {{address, 0, length}}, raw);
  };
  return RunDownloadStep(session, role, step);
}

}  // namespace qnv
