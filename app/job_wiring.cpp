#include "app/job_wiring.h"

#include <QLineEdit>
#include <memory>
#include <string>

#include "app/control_ids.h"
#include "app/downloader_dlg.h"
#include "app/dump_prompts.h"
#include "app/item_controls.h"
#include "app/log_view.h"
#include "dump/address_rules.h"
#include "dump/dump_jobs.h"
#include "fscontent/job_population.h"
#include "items/choosers.h"
#include "items/image_info.h"
#include "logs/session_log.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "presses/erase_operations.h"
#include "presses/operations.h"

namespace qnv::app {
namespace {

// Lives as long as the window's handlers that hold it.
struct Wiring {
  Wiring(CDownloaderDlg& dlg, JobContext& ctx)
      : runner(ctx.cancel), dumpPrompts(&dlg, ctx.cancel) {}
  SessionLog sessionLog;  // outlives the runner, whose hooks write it
  JobRunner runner;
  WindowDumpPrompts dumpPrompts;
};

// Each job writes its log into a file of its own in the settings'
// "SessionLogFolder"; a folder that takes no file costs one red line and
// the job goes on.
void WireSessionLog(CDownloaderDlg& dlg, const std::shared_ptr<Wiring>& wiring) {
  SessionLog* log = &wiring->sessionLog;
  JobContext* ctx = &dlg.Context();
  wiring->runner.SetHooks({
      .starting =
          [&dlg, log, ctx] {
            const std::string folder =
                dlg.Settings().ReadString(DownloaderSettings::kSessionLogFolder);
            std::string error;
            if (!log->JobStarting(folder, platform::LocalNow(), ctx->PortName(), error)) {
              dlg.AppendLogColor(StrPrintf("\n  Session log not written in %s : %s\n",
                                           folder.c_str(), error.c_str()),
                                 LOG_RED);
            }
          },
      .ended = [log] { log->JobEnded(); },
  });
  dlg.onLogText = [&dlg, wiring](std::string_view text) {
    const std::string error = wiring->sessionLog.Append(text);
    // Straight into the log: the file is closed and takes no more.
    if (!error.empty()) {
      dlg.Log()->Append(StrPrintf("\n  Session log stopped : %s\n", error.c_str()),
                        QColor(255, 0, 0));
    }
  };
}

// A button that may start a job: what the press logs before its worker
// starts belongs to the job's session log.
template <class Press>
void Pressing(Wiring& wiring, Press&& press) {
  wiring.sessionLog.BeginPress();
  press();
  wiring.sessionLog.EndPress();
}

}  // namespace

void WireJobs(CDownloaderDlg& dlg) {
  auto wiring = std::make_shared<Wiring>(dlg, dlg.Context());
  JobContext& ctx = dlg.Context();
  JobRunner& runner = wiring->runner;

  ctx.populateFileSystem = MakeFileSystemPopulator();
  ctx.checkFileSystemFiles = MakeFileSystemCheck();
  WireSessionLog(dlg, wiring);
  dlg.isJobRunning = [wiring] { return wiring->runner.IsRunning(); };
  // Closing the window: stop the job quietly and wait for its worker.
  dlg.stopRunningJob = [wiring] {
    wiring->dumpPrompts.Shutdown();
    wiring->runner.Cancel();
    wiring->runner.ClearCancelRequest();
  };

  dlg.SetClickHandler(ctl::START, [&dlg, &ctx, &runner, wiring] {
    dlg.ReadControlsIntoContext();
    // A refused press has shown its boxes and set the window's state.
    Pressing(*wiring, [&] { (void)StartConnect(ctx, runner); });
  });
  dlg.SetClickHandler(ctl::DOWNLOAD, [&dlg, &ctx, &runner, wiring] {
    dlg.ReadControlsIntoContext();
    Pressing(*wiring, [&] { (void)StartDownload(ctx, runner); });  // as START
    dlg.ShowContextInControls();
  });
  // Erase, format and boot-loader buttons: a refused or declined press has
  // shown its boxes and set the window's state.
  const std::pair<int, PressResult (*)(JobContext&, JobRunner&)> jobButtons[] = {
      {ctl::NAND_ERASE, PressNandErase},
      {ctl::ER_BOOTLOADER, PressBootloaderErase},
      {ctl::NOR_ALL_SECTORS_ERASE, PressNorAllSectorsErase},
      {ctl::HVZ_FORMAT, PressHvzFormat},
      {ctl::RKD_FORMAT, PressRkdFormat},
      {ctl::DL_BOOTLOADER, PressBootloaderDownload},
      {ctl::CHECK_BAD_BLOCK, PressCheckBadBlock},
  };
  for (const auto& [id, press] : jobButtons) {
    dlg.SetClickHandler(id, [&dlg, &ctx, &runner, wiring, press = press] {
      dlg.ReadControlsIntoContext();
      Pressing(*wiring, [&] { (void)press(ctx, runner); });
    });
  }
  dlg.SetClickHandler(ctl::NOR_DUMP, [&dlg, &ctx, &runner, wiring] {
    dlg.ReadControlsIntoContext();
    Pressing(*wiring, [&] { (void)StartNorDump(ctx, runner, wiring->dumpPrompts); });  // as START
  });
  dlg.SetClickHandler(ctl::NAND_DUMP, [&dlg, &ctx, &runner, wiring] {
    dlg.ReadControlsIntoContext();
    Pressing(*wiring, [&] { (void)StartNandDump(ctx, runner, wiring->dumpPrompts); });  // as START
  });
  // Cancel logs after the worker has gone: those lines end the job's log.
  dlg.SetClickHandler(ctl::CANCEL, [&ctx, &runner, wiring] {
    wiring->sessionLog.Hold();
    CancelJob(ctx, runner);
    wiring->sessionLog.Release();
  });
  dlg.SetClickHandler(ctl::DISCONNECT, [&ctx, &runner, wiring] {
    // Refused only while a job runs.
    Pressing(*wiring, [&] { (void)Disconnect(ctx, runner); });
  });

  for (const DownloadItemInfo& item : DownloadItems()) {
    dlg.SetClickHandler(ChooserOf(item.key), [&dlg, &ctx, row = item.key] {
      const std::string path =
          dlg.ChooseOpenFile(ChooserFilter(row), ChooserInitialPath(ctx, row),
                             ChooserInitialFolder(ctx, row), ChooserRequiresExistingFile(row));
      if (!path.empty()) ChooseFile(ctx, row, path);
    });
    if (InfoButtonOf(item.key) != 0) {
      dlg.SetClickHandler(InfoButtonOf(item.key), [&ctx, key = item.key] {
        (void)ShowImageInfo(ctx, key);  // the boxes tell the operator
      });
    }
  }

  // Both manual rows share one start address, typed in hexadecimal and
  // bounded by the row's flash; the box changed last decides it. Setting the
  // box's text runs this handler again on the new text.
  const std::pair<int, const AddressBound*> addressBoxes[] = {
      {ctl::ADDRESS_NOR, &kNorManualBound},
      {ctl::ADDRESS_NAND, &kNandManualBound},
  };
  for (const auto& [id, bound] : addressBoxes) {
    dlg.SetTextChangedHandler(id, [&dlg, &ctx, id = id, bound = bound] {
      auto* box = dlg.ControlAs<QLineEdit>(id);
      const std::string text = box->text().toStdString();
      const BoxChange change = ApplyAddressBox(*bound, text);
      if (change.wrongValue) {
        dlg.ShowMessage("Wrong value", "WARNING");
        box->setText(QStringLiteral("0"));
        return;
      }
      ctx.manualStartAddress.store(change.value);
      if (change.text != text) box->setText(QString::fromStdString(change.text));
    });
  }
}

}  // namespace qnv::app
