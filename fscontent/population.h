#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fscontent/content_list.h"
#include "fscontent/population_report.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/code_page.h"

namespace qnv {

// File data goes in chunks of this size (8196, not 8192), each answered by
// its byte sum; a file's last chunk is shorter (possibly empty) and answered
// by FS_FileDone.
constexpr size_t FS_CHUNK_SIZE = 8196;
// Bytes of file data per progress unit.
constexpr uint32_t FS_BYTES_PER_UNIT = 65536;

// Reply bytes of the phone's file-system conversation.
enum : uint8_t {
  FS_DirectoryDone = 0xDC,
  FS_Mounted = 0xDA,
  FS_FileDone = 0xDF,
  FS_Formatted = 0xE1,
  FS_VersionOK = 0xE3,
  FS_Unmounted = 0xE4,
  FS_CompleteOK = 0xED,
  FS_FormatError = 0xF2,
  FS_MountError = 0xF3,
  FS_CompleteOtherOK = 0xF4,
  FS_StatusOK = 0xC5,
};
constexpr size_t FS_ERROR_REPORT_SIZE = 5;
constexpr size_t FS_STATUS_REPORT_SIZE = 44;

// The job's progress units as the population moves them; the job runner
// owns the counters and the total.
class PopulationProgress {
 public:
  virtual ~PopulationProgress() = default;
  // The job's percentage so far: where the bar stands when the population
  // starts.
  virtual int CurrentPercent() = 0;
  // One more unit of file data has gone out; gives the job's new percentage
  // (units done × 100 / units total).
  virtual int UnitDone() = 0;
  // Every file is written: the units show 100 and so does the bar.
  virtual void AllFilesDone() = 0;
};

struct PopulationSetup {
  std::string imagePath;        // the HVZ image (file contents back to back)
  std::string contentListPath;  // its content list
  std::string codePage = platform::kDefaultCodePage;
  // The PC's local time for the time record.
  std::function<platform::LocalDateTime()> localTime = platform::LocalNow;
};

// Every check of the image and its content list that needs no phone: the
// code page, the list (readable, its form, its sizes against the image, the
// version) and its entries (at least one directory and one file, every name
// fits). Made before the first frame, so that a mistake on this PC never
// costs the phone its file system. On failure it has shown its box or
// logged its line and gives false; on success `list` holds the list, ready
// for the entry passes.
bool CheckPopulationFiles(ContentList& list, const PopulationSetup& setup,
                          PopulationReport& report);

// Builds the phone's file system through the open link of a running NAND
// flash driver: the local checks (CheckPopulationFiles), then format, mount,
// image checksum, time, every directory, the versions, every file in
// chunks, complete, status check, unmount. True only when the phone
// acknowledged the unmount. Files that fail the local checks are refused
// before anything is sent. A later failure has logged its line or shown its
// box, sends nothing more and returns at once; the phone's file system
// stays as far as it got. Worker thread; Cancel ends it through the link.
bool PopulateFileSystem(SerialLink& link, PopulationReport& report, PopulationProgress& progress,
                        const PopulationSetup& setup);

}  // namespace qnv
