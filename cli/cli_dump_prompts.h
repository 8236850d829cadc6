#pragma once

#include <string>

#include "dump/dump_jobs.h"

namespace qnv::cli {

// A dump job's questions answered from the command line: the area it named
// and its file, or the proposed name inside the folder it named.
class CliDumpPrompts final : public DumpPrompts {
 public:
  void Set(const DumpArea& area, std::string fileOrFolder) {
    area_ = area;
    fileOrFolder_ = std::move(fileOrFolder);
  }
  bool AskArea(DumpKind kind, DumpArea* area) override;
  bool AskSavePath(const std::string& proposedName, std::string* path) override;

 private:
  DumpArea area_;
  std::string fileOrFolder_;
};

}  // namespace qnv::cli
