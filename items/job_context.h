#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "items/download_items.h"
#include "items/download_plan.h"
#include "platform/code_page.h"
#include "session/cancellable_view.h"
#include "session/job_outcome.h"
#include "session/session.h"

namespace qnv {

class SettingsStore;

// One session with one phone: the window's members that the jobs read and
// write (the choices are set by the front end before a press, which copies
// what its job reads into the job's plan; the worker writes the job state
// and the dump state while it runs). Nothing of it is process-wide, so several
// sessions can run side by side, each with its own runner.
struct JobContext : Session {
  // Item group: index 0..10 of the checked radio button, -1 none.
  int downloadChoice = -1;
  int includeCalsetData = 0;
  int autoAllDownload = 0;
  int rebootOption = 0;
  int includeBootloader = 0;

  // Each item's file as its path box names it.
  PerItem<std::string> paths;
  // The HVZ image the population reads (the File System item's job file),
  // its content list and the code page of its names.
  std::string populationImagePath;
  std::string contentListPath;
  std::string contentListCodePage = platform::kDefaultCodePage;

  // The manual rows' start address as the operator typed it (a press
  // rounds it into its plan).
  std::atomic<uint32_t> manualStartAddress{0};
  int downloadCount = 0;  // DOWNLOAD presses that passed their checks, as stored
  // Read every written item back and compare it with its file (off unless
  // the operator asks for it).
  bool verify = false;

  // Stored settings (choosers, download count); null stores nothing.
  SettingsStore* settings = nullptr;
  // The HVZ item's population; null makes that item fail with "Error".
  FileSystemPopulator populateFileSystem;
  // Run by the presses whose job writes the file system, before the job
  // starts: a mistake in the files refuses the press and nothing reaches the
  // phone (no erase, no format). Null: no check before the job.
  FileSystemCheck checkFileSystemFiles;

  // The guard in front of the front end's view that the jobs talk to; see
  // AttachOperatorView.
  CancellableView cancellableView;
};

// The file the item's job writes: the population's image for the File System
// row, the path box's file for the others.
const std::string& JobFileOf(const JobContext& ctx, const DownloadItemInfo& item);

// Puts `frontView` behind the context's cancellable view and makes that the
// view every step uses. Call on the window thread while no job runs; the
// operations call it themselves when a front end set `view` directly.
void AttachOperatorView(JobContext& ctx, OperatorView& frontView);
// Makes sure the steps talk through the cancel guard, whatever the front end
// put into ctx.view. Window thread, no job running.
void GuardView(JobContext& ctx);
// The front end's own view (bypasses the cancel guard); null if none.
OperatorView* FrontView(JobContext& ctx);

}  // namespace qnv
