#pragma once

#include <nlohmann/json_fwd.hpp>
#include <ostream>
#include <vector>

#include "cli/command_line.h"
#include "presses/job_prediction.h"

namespace qnv::cli {

// One operation of the command line with the steps its job will take.
struct OperationPrediction {
  const Operation* op = nullptr;
  std::vector<PredictedStep> steps;
  double Seconds() const;
};

// The command line's operations, predicted in the order they run, at the
// cable, speed and time scale the line chose. Made once the files passed
// their checks.
struct RunPrediction {
  std::vector<OperationPrediction> operations;
  double Seconds() const;
};

[[nodiscard]] RunPrediction PredictRun(const CliOptions& options);

// The dry run's report: per operation its steps, what each item writes
// (flash, address ranges, bytes, sections) and the predicted time, then the
// total.
void WriteDryRun(const RunPrediction& prediction, const CliOptions& options, std::ostream& out);

// One operation's plan as the fields of a "plan" event.
[[nodiscard]] nlohmann::ordered_json PlanFields(const OperationPrediction& operation);

}  // namespace qnv::cli
