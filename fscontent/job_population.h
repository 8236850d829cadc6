#pragma once

#include <string_view>

#include "fscontent/population.h"
#include "fscontent/population_report.h"
#include "items/download_plan.h"
#include "session/operator_view.h"

namespace qnv {

// The population's reports shown in the session's operator view: each call
// goes on as the same call, so log texts keep the log's plain colour.
class OperatorViewReport final : public PopulationReport {
 public:
  explicit OperatorViewReport(OperatorView& view) : view_(view) {}

  void AppendLog(std::string_view text) override { view_.AppendLog(text); }
  void SetProgressPosition(int position) override { view_.SetProgressPosition(position); }
  void ShowAppMessage(std::string_view text) override { view_.ShowAppMessage(text); }

 private:
  OperatorView& view_;
};

// The population's inputs for the files a press took; an empty code page
// leaves the population's default.
PopulationSetup PopulationSetupOf(const FileSystemFiles& files);

// The HVZ item's population for JobContext::populateFileSystem: builds the
// phone's file system from the plan's image and content list, names in the
// list's code page, moving the job's progress units.
FileSystemPopulator MakeFileSystemPopulator();

// The HVZ item's local check for JobContext::checkFileSystemFiles: the same
// files and checks as the population's, made before anything is sent.
FileSystemCheck MakeFileSystemCheck();

}  // namespace qnv
