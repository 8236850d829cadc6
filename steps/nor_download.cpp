/*
 * Turns one planned NOR write into a download step run by RunDownloadStep. Typed-address items
 * program the file as one range at the operator's address. The others are section images whose
 * sections carry their own flash addresses, programmed with a marker chosen from the item and the
 * options. Both paths can verify by reading back, and the image set then sends the date once its
 * write and verify have succeeded.
 */
#include "steps/nor_download.h"

#include "items/file_info.h"
#include "link/flash_commands.h"
#include "link/section_image.h"
#include "link/transfer.h"
#include "platform/text_format.h"
#include "session/session.h"
#include "steps/progress_callbacks.h"
#include "steps/verify_written.h"

namespace qnv {
namespace {

// The data a section image sends: its sections without their headers.
uint64_t SectionDataBytes(const std::string& path) {
  // Only the section lengths are summed, e.g. sections of 0x1000 and 0x2000 bytes give 0x3000. A
  // file that cannot be opened yields no ranges, so the total is 0.
  uint64_t total = 0;
  for (const WrittenRange& range : SectionRanges(path)) total += range.length;
  return total;
}

}  // namespace

JobResult RunNorDownload(Session& session, const ItemWrite& write, const DownloadOptions& options,
                         SequenceRole role) {
  const ItemKey key = write.key;
  const DownloadItemInfo& item = ItemInfo(key);
  if (item.flash != Flash::Nor) return JobResult::Failure(item.step, RC_INVALID_ARGUMENT);
  const uint8_t mode = session.linkMode;
  const std::string path = write.file;
  const uint32_t size = write.size;
  const bool verify = options.verify;

  DownloadStepItem step;
  step.item = &item;
  step.path = path;
  step.size = size;
  step.options = options;
  if (item.typedAddress) {
    step.address = write.address;
    step.dataBytes = size;
    const uint32_t address = write.address;
    step.startLine =
        StrPrintf("\n    Now Manual Download start!!( Start address : 0x%x File Size : %d\n",
                  address, static_cast<int>(size));
    step.work = [&session, mode, path, address, size, verify](SerialLink& link) {
      ProgressCallBackFunc progress(session, size);
      // The whole file is one range at the typed address, so the verify compares `size` bytes
      // starting at that address.
      const ResultCode written = NorProgramFile(mode, link, path, address, size, progress);
      if (written != RC_OK || !verify) return written;
      return VerifyWritten(session, link, FC_NorRead, path, {{address, 0, size}});
    };
    return RunDownloadStep(session, role, step);
  }

  step.startLine = item.startLine;
  // The image set carries the boot loader only when the operator asks for it.
  const uint32_t marker =
      key == ItemKey::ImageSet && options.includeBootloader ? SECTION_MARKER_A : SECTION_MARKER_B;
  step.dataBytes = SectionDataBytes(path);
  step.work = [&session, mode, path, marker, key, verify,
               dataBytes = step.dataBytes](SerialLink& link) {
    ProgressCallBackFunc progress(session, dataBytes);
    // Here the marker goes where the typed path passes the address, and the size is 0.
    const ResultCode written = NorProgramFile(mode, link, path, marker, 0, progress);
    if (written != RC_OK) return written;
    if (verify) {
      // Section by section, each at its own address.
      if (const ResultCode same =
              VerifyWritten(session, link, FC_NorRead, path, SectionRanges(path));
          same != RC_OK) {
        return same;
      }
    }
    // Only the image set goes on to SendDate, after programming and any verify have succeeded; a
    // failed SendDate fails the whole step.
    if (key != ItemKey::ImageSet) return written;
    // The phone keeps the date of its last image set.
    return SendDate(link, DateText());
  };
  return RunDownloadStep(session, role, step);
}

}  // namespace qnv
