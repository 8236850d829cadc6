#pragma once

#include "jobs/job_context.h"

namespace qnv {

// The HVZ item's population for JobContext::populateFileSystem: builds the
// phone's file system from ctx.m_strOgmPath and ctx.contentListPath, names in
// ctx.contentListCodePage, moving the job's progress units.
FileSystemPopulator MakeFileSystemPopulator();

}  // namespace qnv
