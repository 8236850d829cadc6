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
  // --make-samples DIR: write the sample files into DIR and stop; the phone
  // is not started. --with-entire adds the entire-flash image.
  std::string makeSamplesDir;
  bool samplesWithEntireFlash = false;
};

struct SimParseResult {
  bool ok = false;
  SimCommandLine command;
  std::string error;  // one line, without the program name
};

// Parses the arguments after the program name. --help succeeds at once and
// ignores what follows it. --make-samples takes no option of the phone.
SimParseResult ParseSimCommandLine(const std::vector<std::string>& args);

std::string SimUsageText();

}  // namespace qnv::sim
