#include "cli/cli_dump_prompts.h"

#include <filesystem>
#include <system_error>

#include "platform/path_text.h"

namespace qnv::cli {

bool CliDumpPrompts::AskArea(DumpKind kind, DumpArea* area) {
  *area = area_;
  if (kind == DumpKind::Nor) area->erase = false;
  return true;
}

bool CliDumpPrompts::AskSavePath(const std::string& proposedName, std::string* path) {
  std::error_code ec;
  // An erase names no file: the proposed name stands for the dialog's answer.
  if (fileOrFolder_.empty() ||
      std::filesystem::is_directory(platform::PathFromText(fileOrFolder_), ec)) {
    *path = platform::PathText(platform::PathFromText(fileOrFolder_) /
                               platform::PathFromText(proposedName));
  } else {
    *path = fileOrFolder_;
  }
  return true;
}

}  // namespace qnv::cli
