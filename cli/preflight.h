#pragma once

#include <optional>
#include <string>

#include "cli/command_line.h"

namespace qnv::cli {

// The checks before the phone: every file the command line's operations
// write or read, checked on this PC before any port is opened, so that a
// wrong file never finds the phone already in download mode. Each file gets
// the checks its job's press makes (a readable regular file, its size, the
// typed address, the sections of a section image, the file system's content
// list) and, unless --force, an image set must carry its build information.
// The first refusal, naming the option as typed and why
// ("imgset=QM48XA.img: no such file"), or nothing when every file passes.
std::optional<std::string> CheckFilesBeforePhone(const CliOptions& options);

}  // namespace qnv::cli
