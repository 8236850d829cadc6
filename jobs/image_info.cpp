/*
 * Serves the INFO buttons: finds the pressed button's row, reads the file shown in that row's
 * Filename box and shows either an image set's build text or another file's size and checksum.
 * Each failure shows the row's own message and returns false.
 */
#include "jobs/image_info.h"

#include <cstdio>
#include <fstream>

#include "jobs/download_items.h"
#include "jobs/file_info.h"
#include "jobs/job_context.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

constexpr std::streamoff kBuildMarkOffset = 132;
constexpr size_t kBuildTextLength = 235;

}  // namespace

std::optional<std::string> ReadBuildInformation(const std::string& path, bool* opened) {
  std::ifstream file(path, std::ios::binary);
  // Lets the caller tell a file that cannot be opened from one that lacks the mark.
  if (opened != nullptr) *opened = static_cast<bool>(file);
  if (!file) return std::nullopt;
  unsigned char mark[4] = {};
  file.seekg(kBuildMarkOffset);
  file.read(reinterpret_cast<char*>(mark), 4);
  if (file.gcount() != 4 || mark[0] != 0xCC || mark[1] != 0xAE || mark[2] != 0xCE ||
      mark[3] != 0xAA) {
    return std::nullopt;
  }
  // The text stops at the first NUL or after the bytes actually read, whichever comes first, so a
  // short file gives a shorter text.
  char text[kBuildTextLength] = {};
  file.read(text, static_cast<std::streamsize>(kBuildTextLength));
  const size_t got = static_cast<size_t>(file.gcount());
  size_t length = 0;
  while (length < got && text[length] != '\0') ++length;
  return std::string(text, length);
}

bool ShowImageInfo(JobContext& ctx, InfoButton button) {
  const DownloadItemInfo* item = ItemByInfo(button);
  if (ctx.view == nullptr || item == nullptr) return false;
  OperatorView& view = *ctx.view;
  // boxPath is a member pointer into the context, so the row itself picks which path field is
  // read.
  const std::string& path = ctx.*(item->boxPath);
  if (path.empty()) {
    view.ShowAppMessage(item->infoNotSelected);
    return false;
  }
  if (button == InfoButton::ImageSet) {
    bool opened = false;
    const std::optional<std::string> text = ReadBuildInformation(path, &opened);
    if (!opened) {
      view.ShowAppMessage(item->infoOpenFailed);
      return false;
    }
    view.ShowMessage(text ? *text : std::string("Invalid imgset file"), item->infoCaption);
    return text.has_value();
  }
  const std::optional<FileSum> sum = ComputeFileSum(path);
  if (!sum) {
    view.ShowAppMessage(item->infoOpenFailed);
    return false;
  }
  view.ShowMessage(
      StrPrintf("File size : %d byte\r\nChecksum : 0x%x", static_cast<int>(sum->size), sum->sum),
      item->infoCaption);
  return true;
}

}  // namespace qnv
