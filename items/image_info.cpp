/*
 * Builds the text an item row's INFO button shows and puts it in a message box. Rows flagged
 * buildInformation get a text read from a fixed spot in the file, right after a four-byte mark.
 * Other rows get the file's size and checksum from ComputeFileSum. ShowImageInfo picks the branch
 * and reports failures through the row's own messages.
 */
#include "items/image_info.h"

#include <cstdio>

#include "items/download_items.h"
#include "items/file_info.h"
#include "items/job_context.h"
#include "platform/regular_file.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

constexpr uint64_t kBuildMarkOffset = 132;
constexpr size_t kBuildTextLength = 235;

}  // namespace

// opened is set before any mark check, so the caller can tell a file that would not open
// (infoOpenFailed) from one without the mark.
std::optional<std::string> ReadBuildInformation(const std::string& path, bool* opened) {
  platform::RegularFile file;
  const bool isOpen = file.Open(path) == platform::FileStatus::Ok;
  if (opened != nullptr) *opened = isOpen;
  if (!isOpen) return std::nullopt;
  uint8_t mark[4] = {};
  if (!file.SeekTo(kBuildMarkOffset) || file.ReadUpTo(mark, 4) != 4 || mark[0] != 0xCC ||
      mark[1] != 0xAE || mark[2] != 0xCE || mark[3] != 0xAA) {
    return std::nullopt;
  }
  uint8_t text[kBuildTextLength] = {};
  // The text starts right after the mark, at byte 136. A shorter read keeps only the bytes that
  // came, up to the first NUL.
  const long got = file.ReadUpTo(text, kBuildTextLength);
  if (got < 0) return std::nullopt;
  size_t length = 0;
  while (length < static_cast<size_t>(got) && text[length] != '\0') ++length;
  return std::string(reinterpret_cast<const char*>(text), length);
}

std::string SizeAndChecksumText(const FileSum& sum) {
  // Unsigned: a file of 2 GiB or more has no negative size.
  return StrPrintf("File size : %u byte\r\nChecksum : 0x%x", sum.size, sum.sum);
}

bool ShowImageInfo(JobContext& ctx, ItemKey key) {
  const DownloadItemInfo& item = ItemInfo(key);
  if (ctx.view == nullptr || !HasInfo(item)) return false;
  OperatorView& view = *ctx.view;
  const std::string& path = ctx.paths[key];
  if (path.empty()) {
    view.ShowAppMessage(item.infoNotSelected);
    return false;
  }
  if (item.buildInformation) {
    bool opened = false;
    const std::optional<std::string> text = ReadBuildInformation(path, &opened);
    if (!opened) {
      view.ShowAppMessage(item.infoOpenFailed);
      return false;
    }
    // A file without the mark still gets a message box, but the press reports false.
    view.ShowMessage(text ? *text : std::string("Invalid imgset file"), item.infoCaption);
    return text.has_value();
  }
  const std::optional<FileSum> sum = ComputeFileSum(path);
  if (!sum) {
    view.ShowAppMessage(item.infoOpenFailed);
    return false;
  }
  view.ShowMessage(SizeAndChecksumText(*sum), item.infoCaption);
  return true;
}

}  // namespace qnv
