#pragma once

#include <string>

#include "platform/output_file.h"

// What the shared output file code asks of the system it runs on.
namespace qnv::platform::output_file_backend {

bool Fail(WriteFailure* failure, const std::string& path, const std::string& reason);
// Whether anything (a file, a folder, a link) stands at `path`.
bool Exists(const std::string& path);
// Renames `from` onto `to`, replacing a file (or link) there; the failure
// names `to`. A null failure: a best-effort put-back.
bool Rename(const std::string& from, const std::string& to, WriteFailure* failure);
// A second name for the file at `target` (a hard link, or the file itself
// moved aside where links are not supported), so it can be put back.
bool KeepAside(const std::string& target, std::string* aside, bool* moved, WriteFailure* failure);

}  // namespace qnv::platform::output_file_backend
