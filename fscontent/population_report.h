#pragma once

#include <string_view>

namespace qnv {

// Everything the population and the content list reader tell the operator:
// log texts, the progress bar and the application's message box. The file
// system knows nothing of the window; the job side shows these in its
// operator view. Calls come from the population's thread.
class PopulationReport {
 public:
  virtual ~PopulationReport() = default;

  // A log text exactly as given, carrying its own line breaks, in the log's
  // plain colour.
  virtual void AppendLog(std::string_view text) = 0;
  // The progress bar's position, 0..100.
  virtual void SetProgressPosition(int position) = 0;
  // The application's message box with this text.
  virtual void ShowAppMessage(std::string_view text) = 0;
};

}  // namespace qnv
