#pragma once

#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace qnv::sim {

// What qnvsim was asked to do.
struct SimCommandLine {
  SimOptions options;
  double timeScale = 1.0;  // the phone's fixed pauses are multiplied by this
  bool quiet = false;      // no events on standard output
  bool help = false;
};

struct SimParseResult {
  bool ok = false;
  SimCommandLine command;
  std::string error;  // one line, without the program name
};

// Parses the arguments after the program name. --help succeeds at once and
// ignores what follows it.
SimParseResult ParseSimCommandLine(const std::vector<std::string>& args);

std::string SimUsageText();

}  // namespace qnv::sim
