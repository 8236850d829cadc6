#pragma once

#include <atomic>
#include <functional>

#include "cli/cli_dump_prompts.h"
#include "cli/command_line.h"
#include "cli/event_stream.h"
#include "items/job_context.h"
#include "items/settings_store.h"
#include "session/job_runner.h"
#include "session/operator_view.h"

namespace qnv::cli {

// One session with the phone: the operations of the command line, each
// pressed like the window's button and run by the same jobs, in order,
// stopping at the first that does not succeed.
class CliSession {
 public:
  // The port map, time scale and debug trace are process-wide and set by the
  // caller beforehand; everything else is the session's own, so sessions on
  // other ports may run beside it. `options.port` is the session's port.
  // With `events`, each operation's start and end go into the event stream
  // (`view` is then usually that EventView itself).
  CliSession(const CliOptions& options, OperatorView& view, EventView* events = nullptr);
  ~CliSession();
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // Runs every operation; how the session ended: the result of the first
  // operation that did not succeed, else success (ExitStatusOf gives the
  // exit status).
  JobResult Run();
  // From any thread (Ctrl-C): cancels the running job the way the window's
  // Cancel button does; Run then ends cancelled.
  void Interrupt();

 private:
  JobResult RunStart();
  JobResult RunDownload(const Operation& op);
  JobResult RunDisconnect();
  JobResult RunInfo(const Operation& op);
  JobResult RunErase(const Operation& op);
  JobResult RunFormat(const Operation& op);
  JobResult RunBootloader();
  JobResult RunDownloadAll(const Operation& op);
  // dump nor|nand and erase nand-area: the dump buttons' jobs.
  JobResult RunDump(const Operation& op);
  // Presses an operation button and waits for its job; its result.
  JobResult RunJob(const std::function<PressResult()>& press);
  // Waits for the job; true when it was not interrupted.
  bool WaitForJob();

  const CliOptions& options_;
  OperatorView& view_;
  EventView* events_;
  NullSettingsStore settings_;
  JobContext ctx_;
  JobRunner runner_{ctx_.cancel};
  CliDumpPrompts dumpPrompts_;
  std::atomic<bool> interrupted_{false};
  // The interrupt stopped a job that had started (Run's thread only).
  bool interruptedJob_ = false;
};

}  // namespace qnv::cli
