#pragma once

#include <optional>
#include <string>

#include "items/download_items.h"
#include "items/file_info.h"

namespace qnv {

struct JobContext;

// The row's INFO button: shows the file information of its path box's file
// (build information of an image set, size and checksum of the others) or
// the row's failure message. Window thread; changes no state. True when the
// information was shown (an image set without build information is not; a
// row without INFO shows nothing).
[[nodiscard]] bool ShowImageInfo(JobContext& ctx, ItemKey key);

// Build-information text of an image set: the text after the 0xCC 0xAE 0xCE
// 0xAA mark at byte 132; empty optional when the mark is missing.
std::optional<std::string> ReadBuildInformation(const std::string& path, bool* opened);

// The information of the rows other than the image set.
std::string SizeAndChecksumText(const FileSum& sum);

}  // namespace qnv
