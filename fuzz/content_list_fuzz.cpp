// A content list: the form check, and for a list that passes it both entry
// passes as the population runs them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fscontent/content_list.h"
#include "tests/fscontent/recording_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (qnv::FindFormProblem(text)) return 0;
  qnv::ContentList list;
  list.text = text;
  list.length = static_cast<uint32_t>(text.size());
  qnv::test::RecordingReport report;
  for (int pass = 0; pass < 2; ++pass) {
    list.position = 0;
    for (int i = 0; i < 100000; ++i) {
      const qnv::EntryResult next =
          pass == 0 ? qnv::NextDirectoryEntry(list, report) : qnv::NextFileEntry(list, report);
      if (next.status == qnv::EntryStatus::None || next.status == qnv::EntryStatus::Invalid) break;
    }
  }
  return 0;
}
