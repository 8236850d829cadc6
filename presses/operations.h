#pragma once

#include <functional>
#include <optional>
#include <string>

#include "items/choosers.h"
#include "items/download_items.h"
#include "items/download_plan.h"
#include "items/image_info.h"
#include "items/job_context.h"
#include "session/job_outcome.h"
#include "session/job_runner.h"

namespace qnv {

// The operation buttons as the window and the command line press them. Each
// runs on the caller's (window) thread, checks the inputs, talks to the
// operator through ctx.view and starts at most one job on `runner` (which
// must obey ctx.cancel). A press returns whether a job was started or the
// checks refused it; the caller learns the job's result from
// runner.LastResult() after runner.Wait(). None of them blocks on the phone:
// everything that talks to the phone runs on the worker.
//
// The front end fills the context's choices (port, speed, comm type,
// download choice, options, manual start address) before pressing.

// START: connect to the phone in boot download mode.
[[nodiscard]] PressResult StartConnect(JobContext& ctx, JobRunner& runner);
// DOWNLOAD: checks the chosen row, counts the press, starts the item's job
// with the plan the checks built.
[[nodiscard]] PressResult StartDownload(JobContext& ctx, JobRunner& runner);
// The checks of DOWNLOAD's chosen row on the session's choices and files
// (each refusal shown to the operator): the job's plan when they pass.
[[nodiscard]] std::optional<DownloadPlan> PlanDownload(JobContext& ctx);
// Starts `procedure` on the worker; with `changeDriver` the running flash
// driver is told to give way first (it talks to the phone for seconds, so
// it never holds the window).
[[nodiscard]] PressResult StartAfterDriverChange(JobContext& ctx, JobRunner& runner,
                                                 bool changeDriver,
                                                 std::function<JobResult(JobContext&)> procedure);
// Cancel: ends the running job at once and closes both links.
void CancelJob(JobContext& ctx, JobRunner& runner);
// Disconnect: tells the window the phone is gone (runs on the worker).
[[nodiscard]] PressResult Disconnect(JobContext& ctx, JobRunner& runner);

// The press check of every job that writes the file system: the HVZ image
// and content list the population will read (ctx.checkFileSystemFiles),
// before anything is sent. True when they pass or no check is installed.
bool CheckFileSystemFiles(JobContext& ctx, const FileSystemFiles& files);

// The DOWNLOAD check of a section image (image set, calibration set): a
// file whose sections run past its end or past the NOR flash is refused
// with the file's name and the faulty section, as not the image it claims
// to be. True for the other items.
bool CheckSectionImage(JobContext& ctx, const DownloadItemInfo& item, const std::string& path);

// The window's reaction to a connect result.
void ShowConnectStatus(JobContext& ctx, int status);

// Worker procedures of the DOWNLOAD rows (also usable directly by tests):
// the plan's item (or its whole flash) with its units.
[[nodiscard]] JobResult NorItemThreadProc(JobContext& ctx, const DownloadPlan& plan);
[[nodiscard]] JobResult NandItemThreadProc(JobContext& ctx, const DownloadPlan& plan);

// Choosers and INFO buttons are in choosers.h and image_info.h.

}  // namespace qnv
