#include "cli/cli_session.h"

#include <cstdlib>
#include <string>

#include "cli/exit_codes.h"
#include "fscontent/job_population.h"
#include "jobs/choosers.h"
#include "jobs/download_items.h"
#include "jobs/image_info.h"
#include "jobs/operations.h"
#include "jobs/progress_callbacks.h"
#include "link/connect.h"
#include "platform/port_names.h"

namespace qnv::cli {

namespace {

// 0-based COM index of "COMn"; -1 for a device path.
int ComIndexOf(const std::string& port) {
  if (port.size() >= 4 && (port[0] == 'C' || port[0] == 'c') &&
      port.find('/') == std::string::npos) {
    return std::atoi(port.c_str() + 3) - 1;
  }
  return -1;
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

bool DownloadFinished(const std::vector<ShownMessage>& messages) {
  for (const ShownMessage& m : messages) {
    if (!m.question && m.text == "Download Finished") return true;
  }
  return false;
}

bool AnswerWasNo(const std::vector<ShownMessage>& messages) {
  for (const ShownMessage& m : messages) {
    if (m.question && !m.answer) return true;
  }
  return false;
}

}  // namespace

CliSession::CliSession(const CliOptions& options, ConsoleView& view)
    : options_(options), view_(view) {
  ctx_.settings = &settings_;
  AttachOperatorView(ctx_, view_);
  InstallJobCallbacks(&ctx_);

  ctx_.commType = options_.cable == Cable::Uart ? 0 : 1;
  ctx_.linkMode = options_.cable == Cable::Uart ? LINK_UART : LINK_USB;
  ctx_.speedIndex = options_.speedIndex;
  ctx_.populateFileSystem = MakeFileSystemPopulator();
  if (!options_.codePage.empty()) ctx_.contentListCodePage = options_.codePage;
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
  InstallJobCallbacks(nullptr);
}

void CliSession::Interrupt() {
  interrupted_.store(true);
  std::lock_guard<std::mutex> lock(pressMutex_);
  if (runner_.IsRunning()) CancelJob(ctx_, runner_);
}

bool CliSession::WaitForJob() {
  runner_.Wait();
  // An interrupt that is cancelling the job finishes its report first.
  std::lock_guard<std::mutex> lock(pressMutex_);
  return !interrupted_.load();
}

int CliSession::Run() {
  for (const Operation& op : options_.operations) {
    if (interrupted_.load()) return EXIT_CANCELLED;
    int status = EXIT_OK;
    switch (op.kind) {
      case OperationKind::Start:
        status = RunStart();
        break;
      case OperationKind::Download:
        status = RunDownload(op);
        break;
      case OperationKind::Disconnect:
        status = RunDisconnect();
        break;
      case OperationKind::Info:
        status = RunInfo(op);
        break;
    }
    if (status != EXIT_OK) return status;
  }
  return interrupted_.load() ? EXIT_CANCELLED : EXIT_OK;
}

int CliSession::RunStart() {
  view_.TakeMessages();
  ctx_.connectStatus.store(CONNECT_TIMEOUT);
  {
    std::lock_guard<std::mutex> lock(pressMutex_);
    if (interrupted_.load()) return EXIT_CANCELLED;
    StartConnect(ctx_, runner_);
  }
  if (!WaitForJob()) return EXIT_CANCELLED;
  if (ctx_.connectStatus.load() != CONNECT_OK || !ctx_.connected.load()) return EXIT_CONNECT_FAILED;
  return EXIT_OK;
}

int CliSession::RunDownload(const Operation& op) {
  switch (op.item) {
    case FileItem::ImageSet:
      ctx_.downloadChoice = CHOICE_IMGSET;
      ctx_.m_strImageFileName = op.path;
      break;
    case FileItem::Calset:
      ctx_.downloadChoice = CHOICE_CALSET;
      ctx_.m_strParamDepFileName = op.path;
      break;
    case FileItem::Rsrc1:
      ctx_.downloadChoice = CHOICE_RSRC1;
      ctx_.m_strRscrFileName = op.path;
      break;
    case FileItem::Rsrc2:
      ctx_.downloadChoice = CHOICE_RSRC2;
      ctx_.m_strRscr2FileName = op.path;
      break;
    case FileItem::EntireFlash:
      ctx_.downloadChoice = CHOICE_ENTIRE_FLASH;
      ctx_.m_strEntireFlashFileName = op.path;
      break;
    case FileItem::ManualNor:
      ctx_.downloadChoice = CHOICE_MANUAL_NOR;
      ctx_.m_strManualImage = op.path;
      ctx_.manualStartAddress.store(op.address);
      break;
    case FileItem::ManualNand:
      ctx_.downloadChoice = CHOICE_MANUAL_NAND;
      ctx_.m_strManualNandImage = op.path;
      ctx_.manualStartAddress.store(op.address);
      break;
    case FileItem::FileSystem:
      ctx_.downloadChoice = CHOICE_FILE_SYSTEM;
      ctx_.m_strOgmPath = ctx_.m_strFactoryFSFileName = op.path;
      ctx_.contentListPath = ContentListPathFor(op.path);
      break;
  }

  view_.TakeMessages();
  const int pressesBefore = ctx_.m_nDownloadNum;
  {
    std::lock_guard<std::mutex> lock(pressMutex_);
    if (interrupted_.load()) return EXIT_CANCELLED;
    StartDownload(ctx_, runner_);
  }
  // A press that passes the checks is counted; a refused one is not.
  const bool started = ctx_.m_nDownloadNum != pressesBefore;
  if (!WaitForJob()) return EXIT_CANCELLED;
  const std::vector<ShownMessage> messages = view_.TakeMessages();
  if (!started) return EXIT_CHECK_REFUSED;
  if (DownloadFinished(messages)) return EXIT_OK;
  return AnswerWasNo(messages) ? EXIT_CANCELLED : EXIT_OPERATION_FAILED;
}

int CliSession::RunDisconnect() {
  {
    std::lock_guard<std::mutex> lock(pressMutex_);
    if (interrupted_.load()) return EXIT_CANCELLED;
    Disconnect(ctx_, runner_);
  }
  return WaitForJob() ? EXIT_OK : EXIT_CANCELLED;
}

int CliSession::RunInfo(const Operation& op) {
  InfoButton button = InfoButton::ImageSet;
  switch (op.item) {
    case FileItem::ImageSet:
      button = InfoButton::ImageSet;
      ctx_.m_strImageFileName = op.path;
      break;
    case FileItem::Calset:
      button = InfoButton::Calset;
      ctx_.m_strParamDepFileName = op.path;
      break;
    case FileItem::Rsrc1:
      button = InfoButton::Rsrc1;
      ctx_.m_strRscrFileName = op.path;
      break;
    case FileItem::Rsrc2:
      button = InfoButton::Rsrc2;
      ctx_.m_strRscr2FileName = op.path;
      break;
    case FileItem::FileSystem:
      button = InfoButton::FileSystem;
      ctx_.m_strFactoryFSFileName = op.path;
      break;
    default:
      return EXIT_USAGE;  // refused by the parser
  }
  view_.TakeMessages();
  ShowImageInfo(ctx_, button);
  // The information comes in a captioned box; failures in the application's.
  for (const ShownMessage& m : view_.TakeMessages()) {
    if (!m.caption.empty() && m.text != "Invalid imgset file") return EXIT_OK;
  }
  return EXIT_OPERATION_FAILED;
}

}  // namespace qnv::cli
