#pragma once

#include <optional>

#include "fscontent/population.h"
#include "items/download_plan.h"

namespace qnv {

// What the population puts on the line for these files, counted from the
// content list as the population walks it: every command frame, record and
// chunk out, every reply in, and its two fixed pauses. Nothing when the
// files do not pass the population's own checks.
std::optional<LineLoad> CountPopulationLoad(const PopulationSetup& setup);

// The counter for the job prediction, as MakeFileSystemPopulator builds
// its population.
FileSystemLoadCounter MakeFileSystemLoadCounter();

}  // namespace qnv
