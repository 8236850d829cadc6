#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fscontent/population_report.h"

namespace qnv::test {

// A PopulationReport that records every call, for the tests of the
// population and the content list reader. Calls come from the thread that
// runs the population; read it once that has returned.
class RecordingReport : public PopulationReport {
 public:
  void AppendLog(std::string_view text) override {
    log_.emplace_back(text);
    calls_.push_back("log:" + std::string(text));
  }
  void SetProgressPosition(int position) override {
    progress_.push_back(position);
    calls_.push_back("progress:" + std::to_string(position));
  }
  void ShowAppMessage(std::string_view text) override {
    boxes_.emplace_back(text);
    calls_.push_back("app:" + std::string(text));
  }

  // Everything in call order, one string per call: "log:<text>",
  // "progress:<n>", "app:<text>".
  const std::vector<std::string>& Calls() const { return calls_; }
  // Each log text as appended.
  const std::vector<std::string>& Log() const { return log_; }
  // All log texts joined.
  std::string LogText() const {
    std::string text;
    for (const auto& line : log_) text += line;
    return text;
  }
  // How many appends had exactly this text.
  size_t CountLog(std::string_view text) const {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), text));
  }
  const std::vector<int>& ProgressPositions() const { return progress_; }
  // The texts of the application's message boxes.
  const std::vector<std::string>& Boxes() const { return boxes_; }

 private:
  std::vector<std::string> calls_;
  std::vector<std::string> log_;
  std::vector<int> progress_;
  std::vector<std::string> boxes_;
};

}  // namespace qnv::test
