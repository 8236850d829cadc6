#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qnv::cli {

// `qnvdl-cli pack-fs FOLDER OUT.hvz [--version TEXT] [--release TEXT]
// [--code-page CP]`: writes OUT.hvz and OUT.cfg from the folder tree. `args`
// are the words after "pack-fs"; names go into the list in `codePage` unless
// --code-page says otherwise. The exit status (exit_codes.h): 0 written,
// 2 wrong command line, 4 the folder holds what the phone cannot take,
// 1 the pair could not be written.
int RunPackFsCommand(const std::vector<std::string>& args, const std::string& codePage,
                     std::ostream& out, std::ostream& err);

}  // namespace qnv::cli
