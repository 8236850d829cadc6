#pragma once

#include "jobs/job_context.h"

namespace qnv {

// The HVZ item's population for JobContext::populateFileSystem: builds the
// phone's file system from ctx.populationImagePath and ctx.contentListPath,
// names in ctx.contentListCodePage, moving the job's progress units.
FileSystemPopulator MakeFileSystemPopulator();

// The HVZ item's local check for JobContext::checkFileSystemFiles: the same
// files and checks as the population's, made before anything is sent.
FileSystemCheck MakeFileSystemCheck();

}  // namespace qnv
