#pragma once

#include <optional>
#include <string>

#include "jobs/operator_view.h"

namespace qnv {

struct JobContext;

// The INFO buttons at the end of the file rows.
enum class InfoButton {
  ImageSet = IDC_INFO_IMGSET,
  Calset = IDC_INFO_CALSET,
  Rsrc1 = IDC_INFO_RSRC1,
  Rsrc2 = IDC_INFO_RSRC2,
  FileSystem = IDC_INFO_FILESYSTEM,
};

// Shows the row's file information (build information of an image set, size
// and checksum of the others) or the row's failure message. Window thread;
// changes no state.
void ShowImageInfo(JobContext& ctx, InfoButton button);

// Build-information text of an image set: the text after the 0xCC 0xAE 0xCE
// 0xAA mark at byte 132; empty optional when the mark is missing.
std::optional<std::string> ReadBuildInformation(const std::string& path, bool* opened);

}  // namespace qnv
