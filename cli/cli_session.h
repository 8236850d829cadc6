#pragma once

#include <atomic>
#include <functional>

#include "cli/cli_dump_prompts.h"
#include "cli/command_line.h"
#include "jobs/job_context.h"
#include "jobs/job_runner.h"
#include "jobs/operator_view.h"
#include "jobs/settings_store.h"

namespace qnv::cli {

// One session with the phone: the operations of the command line, each
// pressed like the window's button and run by the same jobs, in order,
// stopping at the first that does not succeed.
class CliSession {
 public:
  // The port map, time scale and debug trace are process-wide and set by the
  // caller beforehand; everything else is the session's own, so sessions on
  // other ports may run beside it. `options.port` is the session's port.
  CliSession(const CliOptions& options, OperatorView& view);
  ~CliSession();
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // Runs every operation; the exit status (exit_codes.h).
  int Run();
  // From any thread (Ctrl-C): cancels the running job the way the window's
  // Cancel button does; Run then ends with EXIT_CANCELLED.
  void Interrupt();
  // The result of the last operation that pressed a button.
  const JobResult& LastResult() const { return lastResult_; }

 private:
  int RunStart();
  int RunDownload(const Operation& op);
  int RunDisconnect();
  int RunInfo(const Operation& op);
  int RunErase(const Operation& op);
  int RunFormat(const Operation& op);
  int RunBootloader();
  int RunDownloadAll(const Operation& op);
  // dump nor|nand and erase nand-area: the dump buttons' jobs.
  int RunDump(const Operation& op);
  // Presses an operation button and waits for its job; the exit status of
  // its result (`failedStatus` when a step failed).
  int RunJob(const std::function<PressResult()>& press, int failedStatus);
  // Waits for the job; true when it was not interrupted.
  bool WaitForJob();

  const CliOptions& options_;
  OperatorView& view_;
  NullSettingsStore settings_;
  JobContext ctx_;
  JobRunner runner_{ctx_.cancel};
  CliDumpPrompts dumpPrompts_;
  JobResult lastResult_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace qnv::cli
