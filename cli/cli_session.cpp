#include "cli/cli_session.h"

#include <cstdlib>
#include <string>

#include "dump/dump_jobs.h"
#include "fscontent/job_population.h"
#include "items/choosers.h"
#include "items/download_items.h"
#include "items/image_info.h"
#include "platform/port_discovery.h"
#include "platform/port_names.h"
#include "presses/erase_operations.h"
#include "presses/operations.h"
#include "presses/sequences.h"
#include "steps/connect_step.h"

namespace qnv::cli {

namespace {

// The line after an interrupted job that writes or erases flash.
constexpr char kPartlyWrittenLine[] =
    "\n  The phone's flash is partly written: run the job again before the phone is used.\n";

// After a failed connect on a pseudo-terminal: the simulator's pauses and
// the tool's must agree, or the handshake's bytes come at the wrong time.
constexpr char kTimeScaleHint[] =
    "the port is a pseudo-terminal: if the phone simulator is behind it, give the --time-scale "
    "that the simulator printed when it started";

// Whether the operation's job writes or erases flash.
bool WritesFlash(const Operation& op, bool autoAll) {
  switch (op.kind) {
    case OperationKind::Start:
      return autoAll;  // the whole-phone job follows the connect
    case OperationKind::Download:
    case OperationKind::DownloadAll:
    case OperationKind::Erase:
    case OperationKind::Format:
    case OperationKind::Bootloader:
    case OperationKind::EraseNandArea:
      return true;
    case OperationKind::Disconnect:
    case OperationKind::Info:
    case OperationKind::Dump:
      break;
  }
  return false;
}

// 0-based COM index of "COMn"; -1 for a device path.
int ComIndexOf(const std::string& port) {
  return platform::ComPortNumber(port) - 1;
}

// A device path shows in the log as the COM name that the port map gives it,
// if any; COM1 otherwise.
int ComIndexForDevice(const std::string& device) {
  for (const auto& [name, path] : platform::CurrentPortMap()) {
    if (path == device) {
      const int index = ComIndexOf(name);
      if (index >= 0) return index;
    }
  }
  return 0;
}

}  // namespace

CliSession::CliSession(const CliOptions& options, OperatorView& view, EventView* events)
    : options_(options), view_(view), events_(events) {
  ctx_.settings = &settings_;
  AttachOperatorView(ctx_, view_);

  ctx_.cable = options_.cable;
  ctx_.linkMode = options_.cable == Cable::Uart ? LINK_UART : LINK_USB;
  ctx_.speedIndex = options_.speedIndex;
  ctx_.connectionLink.sharing =
      options_.sharePort ? platform::PortSharing::Shared : platform::PortSharing::Exclusive;
  ctx_.verify = options_.verify;
  ctx_.populateFileSystem = MakeFileSystemPopulator();
  ctx_.checkFileSystemFiles = MakeFileSystemCheck();
  if (!options_.codePage.empty()) ctx_.contentListCodePage = options_.codePage;
  // The files of the whole-phone jobs, as the window's path boxes hold them.
  for (const DownloadItemInfo& item : DownloadItems()) {
    const std::string& path = options_.itemFiles[item.key];
    if (!path.empty()) NameItemFile(ctx_, item.key, path);
  }
  ctx_.includeCalsetData = options_.includeCalset ? 1 : 0;
  ctx_.autoAllDownload = options_.autoAll ? 1 : 0;
  if (!options_.port.empty()) {
    const int index = ComIndexOf(options_.port);
    if (index >= 0) {
      ctx_.comPortIndex = index;  // resolved through the port map by the link
    } else {
      ctx_.portNameOverride = options_.port;
      ctx_.comPortIndex = ComIndexForDevice(options_.port);
    }
  }
}

CliSession::~CliSession() {
  runner_.Wait();
}

void CliSession::Interrupt() {
  // Takes no lock: a press may be checking files right now. The stop request
  // reaches the running job at once; WaitForJob makes the cancel report.
  interrupted_.store(true);
  ctx_.cancel.Request();
}

bool CliSession::WaitForJob() {
  runner_.Wait();
  if (!interrupted_.load()) return true;
  // The report the Cancel button makes, for a job the interrupt stopped.
  if (runner_.LastResult().outcome == JobOutcome::Cancelled) CancelJob(ctx_, runner_);
  return false;
}

JobResult CliSession::Run() {
  for (const Operation& op : options_.operations) {
    if (interrupted_.load()) return JobResult::Cancellation();
    if (events_ != nullptr) events_->OperationStarted(op.words);
    JobResult result;
    switch (op.kind) {
      case OperationKind::Start:
        result = RunStart();
        break;
      case OperationKind::Download:
        result = RunDownload(op);
        break;
      case OperationKind::Disconnect:
        result = RunDisconnect();
        break;
      case OperationKind::Info:
        result = RunInfo(op);
        break;
      case OperationKind::Erase:
        result = RunErase(op);
        break;
      case OperationKind::Format:
        result = RunFormat(op);
        break;
      case OperationKind::Bootloader:
        result = RunBootloader();
        break;
      case OperationKind::DownloadAll:
        result = RunDownloadAll(op);
        break;
      case OperationKind::Dump:
      case OperationKind::EraseNandArea:
        result = RunDump(op);
        break;
    }
    if (events_ != nullptr) events_->OperationEnded(op.words, result);
    if (result.outcome == JobOutcome::Cancelled && interruptedJob_ &&
        WritesFlash(op, options_.autoAll)) {
      view_.AppendLogColor(kPartlyWrittenLine, LOG_RED);
    }
    if (!result.Succeeded()) return result;
  }
  return interrupted_.load() ? JobResult::Cancellation() : JobResult::Success();
}

JobResult CliSession::RunJob(const std::function<PressResult()>& press) {
  if (interrupted_.load()) return JobResult::Cancellation();
  const PressResult pressed = press();
  // Starting the job cleared any stop request: an interrupt during the press
  // asks again.
  if (interrupted_.load()) ctx_.cancel.Request();
  if (!WaitForJob()) {
    interruptedJob_ = pressed == PressResult::Started;
    return JobResult::Cancellation();
  }
  if (pressed == PressResult::Declined) return JobResult::Cancellation();
  if (pressed == PressResult::Refused) return JobResult::Refusal();
  return runner_.LastResult();
}

JobResult CliSession::RunStart() {
  // With "Auto All Download" the whole-phone job; its result names the
  // connect step when the connect failed, as START's own does.
  const JobResult result = RunJob([this] { return StartConnect(ctx_, runner_); });
  if (result.outcome == JobOutcome::Failed && result.failedStep == JobStep::Connect &&
      !options_.port.empty()) {
    const std::string device = platform::ResolvePortName(options_.port);
    if (!device.empty() &&
        platform::DescribePortPath(device, {}).kind == platform::PortKind::PseudoTerminal) {
      view_.ShowMessage(kTimeScaleHint, "qnvdl-cli");
    }
  }
  return result;
}

JobResult CliSession::RunDownload(const Operation& op) {
  const DownloadItemInfo& item = ItemInfo(op.item);
  ctx_.downloadChoice = item.choice;
  // As the chooser does: for the file system also its content list beside it.
  NameItemFile(ctx_, op.item, op.path);
  if (item.typedAddress) ctx_.manualStartAddress.store(op.address);
  return RunJob([this] { return StartDownload(ctx_, runner_); });
}

JobResult CliSession::RunErase(const Operation& op) {
  return RunJob([this, target = op.erase] {
    switch (target) {
      case EraseTarget::Nand:
        return PressNandErase(ctx_, runner_);
      case EraseTarget::Bootloader:
        return PressBootloaderErase(ctx_, runner_);
      case EraseTarget::NorHvz:
        return PressNorAllSectorsErase(ctx_, runner_);
    }
    return PressResult::Refused;
  });
}

JobResult CliSession::RunFormat(const Operation& op) {
  return RunJob([this, target = op.format] {
    return target == FormatTarget::Hvz ? PressHvzFormat(ctx_, runner_)
                                       : PressRkdFormat(ctx_, runner_);
  });
}

JobResult CliSession::RunBootloader() {
  return RunJob([this] { return PressBootloaderDownload(ctx_, runner_); });
}

JobResult CliSession::RunDownloadAll(const Operation& op) {
  ctx_.downloadChoice = op.downloadChoice;
  return RunJob([this] { return StartDownload(ctx_, runner_); });
}

JobResult CliSession::RunDisconnect() {
  return RunJob([this] { return Disconnect(ctx_, runner_); });
}

JobResult CliSession::RunDump(const Operation& op) {
  dumpPrompts_.Set(op.area, op.path);
  const bool nor = op.dumpKind == DumpKind::Nor;
  return RunJob([this, nor] {
    return nor ? StartNorDump(ctx_, runner_, dumpPrompts_)
               : StartNandDump(ctx_, runner_, dumpPrompts_);
  });
}

JobResult CliSession::RunInfo(const Operation& op) {
  const DownloadItemInfo& item = ItemInfo(op.item);
  // INFO only reads the file: a file it cannot show is refused, as any
  // other file the checks refuse.
  if (!HasInfo(item)) return JobResult::Refusal();  // refused by the parser
  ctx_.paths[op.item] = op.path;
  return ShowImageInfo(ctx_, op.item) ? JobResult::Success() : JobResult::Refusal();
}

}  // namespace qnv::cli
