#include "cli/station.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/cli_session.h"
#include "cli/dry_run.h"
#include "cli/exit_codes.h"
#include "cli/preflight.h"
#include "cli/station_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/device_session_lock.h"
#include "platform/port_names.h"
#include "platform/port_open_error.h"

namespace qnv::cli {

namespace {

// Whether an operation talks to the phone (every one but info).
bool NeedsPort(const CliOptions& options) {
  if (options.ports.empty()) return false;
  for (const Operation& op : options.operations) {
    if (op.kind != OperationKind::Info) return true;
  }
  return false;
}

void Refuse(const std::string& refusal, PlainLog* plainLog) {
  std::cerr << refusal;
  if (plainLog != nullptr) plainLog->WriteLines(refusal);
}

// Where the locks live; QNVDL_LOCK_DIR moves them all into one folder, for
// tests that must not meet the system's.
platform::LockFolders LockFolders() {
  const char* dir = std::getenv("QNVDL_LOCK_DIR");
  return dir != nullptr && *dir != '\0' ? platform::LockFolders::In(dir) : platform::LockFolders{};
}

// The refusal line for a port that cannot be taken; "" when the run goes on
// without the lock (it could not be made).
std::string RefusalText(const std::string& device, const platform::SessionLockRefusal& refusal) {
  using Kind = platform::SessionLockRefusal::Kind;
  switch (refusal.kind) {
    case Kind::OtherSession:
      return "qnvdl-cli: " + device +
             " is in use by another qnvdl-cli session; try again when it has ended\n";
    case Kind::LockFile: {
      if (refusal.owner.pid <= 0) {
        return "qnvdl-cli: " + device + " is locked through " + refusal.lockFile +
               ", a lock file that names no process; remove it if no program uses the port\n";
      }
      std::string owner = "pid " + std::to_string(refusal.owner.pid);
      if (!refusal.owner.command.empty()) owner = refusal.owner.command + " (" + owner + ")";
      return "qnvdl-cli: " + device + " is locked by " + owner + " through " + refusal.lockFile +
             "; close that program and try again\n";
    }
    case Kind::None:
    case Kind::NoLockFile:
      break;
  }
  return "";
}

// The ports stay this run's from the first operation to the last, also while
// the steps have them closed: a second session on one of them is refused,
// and so is a port that a running program has claimed with its LCK..name
// file, or that another program has open (it would read the phone's
// answers too) unless --share-port says the operator knows. Every port is
// checked before anything starts; false after the refusal line.
bool LockPorts(const CliOptions& options, PlainLog* plainLog,
               std::vector<std::unique_ptr<platform::DeviceSessionLock>>* locks) {
  if (!NeedsPort(options)) return true;
  for (const std::string& port : options.ports) {
    const std::string device = platform::ResolvePortName(port);
    auto lock = std::make_unique<platform::DeviceSessionLock>(LockFolders());
    platform::SessionLockRefusal refusal;
    if (!device.empty() && !lock->Acquire(device, &refusal)) {
      const std::string text = RefusalText(device, refusal);
      if (!text.empty()) {
        Refuse(text, plainLog);
        return false;
      }
    }
    locks->push_back(std::move(lock));
    if (device.empty() || options.sharePort) continue;
    const std::vector<platform::PortHolder> holders = platform::OtherProcessesHoldingDevice(device);
    if (!holders.empty()) {
      Refuse("qnvdl-cli: " + device + " is open in " + platform::HolderList(holders) +
                 "; close that program, or give --share-port to use the port anyway\n",
             plainLog);
      return false;
    }
  }
  return true;
}

// A second Ctrl-C does not wait for the sessions; their lock files go.
[[noreturn]] void QuitNow() {
  platform::DeviceSessionLock::RemoveAllFilesBeforeExit();
  std::_Exit(EXIT_CANCELLED);
}

// Severity of a session's result for the station's: higher is worse.
int Severity(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::Succeeded:
      return 0;
    case JobOutcome::Refused:
      return 1;
    case JobOutcome::Cancelled:
      return 2;
    case JobOutcome::Failed:
      return result.failedStep == JobStep::Connect ? 3 : 4;
  }
  return 4;  // anything unforeseen counts as failed
}

// The summary's failing step: the step a failure names, "-" for none.
std::string FailingStepText(const JobResult& result) {
  const char* name = result.outcome == JobOutcome::Failed ? JobStepName(result.failedStep) : "";
  return *name == '\0' ? std::string("-") : std::string(name);
}

std::string Padded(std::string text, size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

// The log's stream: standard output, or standard error when the events
// take standard output.
std::ostream& LogStream(const CliOptions& options) {
  return options.eventsPath == "-" ? std::cerr : std::cout;
}

// The station's summary as event fields: a row per port and how the
// station ended.
nlohmann::ordered_json SummaryFields(const std::vector<PortOutcome>& outcomes,
                                     const JobResult& worst) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const PortOutcome& outcome : outcomes) {
    const char* step =
        outcome.result.outcome == JobOutcome::Failed ? JobStepName(outcome.result.failedStep) : "";
    rows.push_back({{"port", outcome.port},
                    {"result", ResultWord(outcome.result)},
                    {"bytes_sent", outcome.bytesSent},
                    {"elapsed_s", outcome.seconds},
                    {"predicted_s", outcome.predictedSeconds},
                    {"failed_step", *step == '\0' ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(step)}});
  }
  nlohmann::ordered_json fields = ResultFields(worst);
  fields["ports"] = rows;
  return fields;
}

// A run that ended before any session: its result event.
void EmitEarlyEnd(EventStream* events, const JobResult& result, const std::string& reason) {
  if (events == nullptr) return;
  nlohmann::ordered_json fields = ResultFields(result);
  fields["reason"] = reason;
  events->Emit("result", "", fields);
}

// The dry run: the plan and its prediction, on the log's stream and as
// events; no port is looked at.
int ReportDryRun(const CliOptions& options, const RunPrediction& prediction, EventStream* events) {
  WriteDryRun(prediction, options, LogStream(options));
  if (events == nullptr) return EXIT_OK;
  const std::string port = options.ports.size() == 1 ? options.port : std::string();
  for (const OperationPrediction& operation : prediction.operations) {
    events->Emit("plan", port, PlanFields(operation));
  }
  nlohmann::ordered_json fields = ResultFields(JobResult::Success());
  fields["dry_run"] = true;
  fields["predicted_s"] = prediction.Seconds();
  events->Emit("result", port, fields);
  return EXIT_OK;
}

// The closing line of a run: what the plan predicted and what it took.
std::string PredictionLine(double predicted, double elapsed) {
  char text[96];
  std::snprintf(text, sizeof text, "  Predicted %.1f s, took %.1f s.\n", predicted, elapsed);
  return text;
}

// One session per port, each on a thread of its own, on one console.
int RunSeveral(const CliOptions& options, const ConsoleSettings& settings, PlainLog* plainLog,
               EventStream* events, double predictedSeconds) {
  const size_t count = options.ports.size();
  StationConsole console(LogStream(options), std::cerr, settings, options.ports, plainLog);
  // Each session reads its own copy, which names its port.
  std::vector<CliOptions> portOptions(count, options);
  std::vector<std::unique_ptr<EventView>> eventViews(count);
  std::vector<std::unique_ptr<CliSession>> sessions;
  for (size_t i = 0; i < count; ++i) {
    portOptions[i].port = options.ports[i];
    portOptions[i].ports = {options.ports[i]};
    OperatorView* view = &console.View(i);
    if (events != nullptr) {
      eventViews[i] = std::make_unique<EventView>(*view, *events, options.ports[i]);
      view = eventViews[i].get();
    }
    sessions.push_back(std::make_unique<CliSession>(portOptions[i], *view, eventViews[i].get()));
  }
  std::vector<PortOutcome> outcomes(count);
  {
    // Constructed before any thread, so Ctrl-C reaches only the watcher.
    platform::InterruptWatcher watcher([&sessions](int signals) {
      if (signals > 1) QuitNow();
      for (const auto& session : sessions) session->Interrupt();
    });
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        const double started = platform::MonotonicSeconds();
        PortOutcome& outcome = outcomes[i];
        outcome.port = options.ports[i];
        outcome.result = sessions[i]->Run();
        outcome.seconds = platform::MonotonicSeconds() - started;
        outcome.predictedSeconds = predictedSeconds;
        outcome.bytesSent = console.BytesSent(i);
        if (eventViews[i]) {
          eventViews[i]->SessionEnded(outcome.result, outcome.seconds, predictedSeconds);
        }
        console.SessionEnded(i, ResultWord(outcome.result));
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  console.Finish();
  console.WriteLines("\n" + FormatSummary(outcomes));
  const JobResult worst = WorstResult(outcomes);
  if (events != nullptr) events->Emit("summary", "", SummaryFields(outcomes, worst));
  return ExitStatusOf(worst);
}

}  // namespace

const char* ResultWord(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::Succeeded:
      return "ok";
    case JobOutcome::Refused:
      return "refused";
    case JobOutcome::Cancelled:
      return "cancelled";
    case JobOutcome::Failed:
      return result.failedStep == JobStep::Connect ? "connect failed" : "failed";
  }
  return "failed";
}

JobResult WorstResult(const std::vector<PortOutcome>& outcomes) {
  JobResult worst = JobResult::Success();
  for (const PortOutcome& outcome : outcomes) {
    if (Severity(outcome.result) > Severity(worst)) worst = outcome.result;
  }
  return worst;
}

std::string FormatSummary(const std::vector<PortOutcome>& outcomes) {
  size_t portWidth = 4;
  for (const PortOutcome& outcome : outcomes) portWidth = std::max(portWidth, outcome.port.size());
  const size_t resultWidth = 14;  // "connect failed"
  std::string text = Padded("port", portWidth, false) + "  " +
                     Padded("result", resultWidth, false) + "  " + "bytes sent" + "  " +
                     Padded("time", 8, true) + "  " + Padded("predicted", 9, true) +
                     "  failing step\n";
  for (const PortOutcome& outcome : outcomes) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", outcome.seconds);
    char predicted[32] = "-";
    if (outcome.predictedSeconds > 0) {
      std::snprintf(predicted, sizeof predicted, "%.1f s", outcome.predictedSeconds);
    }
    text += Padded(outcome.port, portWidth, false) + "  " +
            Padded(ResultWord(outcome.result), resultWidth, false) + "  " +
            Padded(std::to_string(outcome.bytesSent), 10, true) + "  " + Padded(seconds, 8, true) +
            "  " + Padded(predicted, 9, true) + "  " + FailingStepText(outcome.result) + "\n";
  }
  return text;
}

bool CheckDistinctDevices(const std::vector<std::string>& ports, std::string* error) {
  // Two names of one device (a link, a second device node) meet at its
  // device number, as their sessions' locks do.
  std::vector<std::string> devices;
  for (const std::string& port : ports) devices.push_back(platform::ResolvePortName(port));
  for (size_t i = 0; i < ports.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!devices[i].empty() && !devices[j].empty() &&
          platform::DeviceSessionLock::SameDevice(devices[i], devices[j])) {
        *error = "--port '" + ports[i] + "' and --port '" + ports[j] + "' are the same device";
        return false;
      }
    }
  }
  return true;
}

int RunStation(const CliOptions& options, const ConsoleSettings& settings, PlainLog* plainLog,
               EventStream* events) {
  // A wrong file is refused before any port is looked at, never with the
  // phone already in download mode.
  if (const std::optional<std::string> refusal = CheckFilesBeforePhone(options)) {
    Refuse("qnvdl-cli: " + *refusal + "\n", plainLog);
    EmitEarlyEnd(events, JobResult::Refusal(), *refusal);
    return EXIT_CHECK_REFUSED;
  }
  const RunPrediction prediction = PredictRun(options);
  if (options.dryRun) return ReportDryRun(options, prediction, events);
  std::vector<std::unique_ptr<platform::DeviceSessionLock>> locks;
  if (!LockPorts(options, plainLog, &locks)) {
    EmitEarlyEnd(events, JobResult::Failure(JobStep::None, RC_COM_PORT_ERROR), "a port is in use");
    return EXIT_OPERATION_FAILED;
  }
  if (options.ports.size() > 1) {
    return RunSeveral(options, settings, plainLog, events, prediction.Seconds());
  }

  ConsoleView view(LogStream(options), std::cerr, std::cin, settings, plainLog);
  std::unique_ptr<EventView> eventView;
  if (events != nullptr) eventView = std::make_unique<EventView>(view, *events, options.port);
  CliSession session(options, eventView ? static_cast<OperatorView&>(*eventView) : view,
                     eventView.get());
  const double started = platform::MonotonicSeconds();
  // Constructed before any job thread, so Ctrl-C reaches only the watcher.
  platform::InterruptWatcher watcher([&session](int count) {
    if (count > 1) QuitNow();
    session.Interrupt();
  });
  const JobResult result = session.Run();
  const double elapsed = platform::MonotonicSeconds() - started;
  // A job that ended early took no time a prediction could be held against.
  if (result.Succeeded() && prediction.Seconds() > 0) {
    view.AppendLog("\n" + PredictionLine(prediction.Seconds(), elapsed));
  }
  view.Finish();
  if (eventView) eventView->SessionEnded(result, elapsed, prediction.Seconds());
  return ExitStatusOf(result);
}

}  // namespace qnv::cli
