#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/code_page.h"

namespace qnv {

// Largest image the phone's file system takes: the size that the format
// setting gives it.
constexpr uint64_t FS_IMAGE_LIMIT = 0xE00000;

struct PackOptions {
  // File-system version: at most 16 characters of printable ASCII, padded
  // with blanks to 16.
  std::string version = "QM48 FS 1.0";
  // Release version, at most 12 characters, padded to 12; none: no line.
  std::optional<std::string> release;
  std::string codePage = platform::kDefaultCodePage;
};

struct PackResult {
  bool ok = false;
  std::string error;  // names the path and what the phone cannot take, or why it failed
  // The input was fine but the pair could not be written.
  bool writeFailed = false;
  uint32_t directories = 0;
  uint32_t files = 0;
  uint64_t imageBytes = 0;
};

// The version text as it goes into the list: padded with blanks to `width`;
// none when it is longer or holds other than printable ASCII.
std::optional<std::string> PadVersion(const std::string& text, size_t width);

// Writes the file-system image `outHvz` and its content list (the same path
// with ".cfg") from the folder tree under `folder`: one directory line per
// folder in tree order, then a name and size per file, names in the code page
// with '\' between their parts, lines ending in CR LF; the image holds the
// files back to back in the same order. Refuses, naming the path, what the
// phone cannot take: a directory path over 61 UTF-8 bytes, a file path over
// 499, a name that does not convert to the code page or holds a control
// character, '\' or ':' (which keeps the list's keywords out of names), a
// symbolic link that leaves the folder or names a folder, a FIFO, device or
// socket, a tree without a folder or without a file, an image of no byte
// (the download refuses it), and more than FS_IMAGE_LIMIT bytes in all.
// Both files are written under new names beside their targets and moved onto
// them together at the end; a refusal or a failure leaves the old pair as it
// was and no work file behind. A target that is a folder, FIFO, device or
// socket is refused before anything is written, and a link under a target's
// name is replaced, never followed. A failed write names the file and the
// system's reason.
PackResult PackFolder(const std::string& folder, const std::string& outHvz,
                      const PackOptions& options);

}  // namespace qnv
