#include "fscontent/population_load.h"

#include <string_view>

#include "fscontent/content_list.h"
#include "fscontent/fs_records.h"
#include "fscontent/job_population.h"
#include "fscontent/population_report.h"
#include "link/protocol_timings.h"

namespace qnv {
namespace {

constexpr uint64_t FRAME_BYTES = 16;

class SilentReport final : public PopulationReport {
 public:
  void AppendLog(std::string_view) override {}
  void SetProgressPosition(int) override {}
  void ShowAppMessage(std::string_view) override {}
};

}  // namespace

std::optional<LineLoad> CountPopulationLoad(const PopulationSetup& setup) {
  ContentList list;
  SilentReport report;
  if (!CheckPopulationFiles(list, setup, report)) return std::nullopt;

  LineLoad load;
  // A command frame with its record, and the replies it gets.
  auto exchange = [&load](uint64_t record, uint64_t replies) {
    load.bytesOut += FRAME_BYTES + record;
    load.bytesIn += replies;
  };
  exchange(0, 1);  // the format setting
  load.pauseMs += HVZ_FORMAT_SETTING_PAUSE_MS;
  exchange(0, 1);  // format
  exchange(0, 1);  // mount
  exchange(CHECKSUM_RECORD_SIZE, 1);
  load.pauseMs += FS_CHECKSUM_RECORD_PAUSE_MS;
  exchange(TIME_RECORD_SIZE, 1);

  list.position = 0;
  for (EntryResult next = NextDirectoryEntry(list, report); next.status == EntryStatus::Entry;
       next = NextDirectoryEntry(list, report)) {
    exchange(DirectoryRecord(next.entry).size(), 2);  // its record's sum, then done
  }
  exchange(list.version.size(), 1);
  exchange(list.hasReleaseVersion ? list.releaseVersion.size() : 0, 1);

  list.position = 0;
  for (EntryResult next = NextFileEntry(list, report); next.status == EntryStatus::Entry;
       next = NextFileEntry(list, report)) {
    exchange(FileRecord(next.entry).size(), 1);
    // Full chunks, then the last one; a size of whole chunks ends with an
    // empty chunk frame.
    const uint64_t size = next.entry.size > 0 ? static_cast<uint64_t>(next.entry.size) : 0;
    const uint64_t full = size / FS_CHUNK_SIZE;
    const uint64_t rest = size % FS_CHUNK_SIZE;
    load.bytesOut += full * FRAME_BYTES + size;
    load.bytesIn += full;
    if (rest != 0) {
      load.bytesOut += FRAME_BYTES;
      load.bytesIn += 1;
    } else {
      exchange(0, 1);
    }
  }
  exchange(0, 1 + FS_STATUS_REPORT_SIZE);  // complete, with the phone's report
  exchange(0, 1);                          // status check
  exchange(0, 1);                          // unmount
  return load;
}

FileSystemLoadCounter MakeFileSystemLoadCounter() {
  return [](const FileSystemFiles& files) { return CountPopulationLoad(PopulationSetupOf(files)); };
}

}  // namespace qnv
