#include "app/job_wiring.h"

#include "app/downloader_dlg.h"

namespace qnv::app {

void WireJobs(CDownloaderDlg& dlg) {
  // The buttons do nothing until the job runner is connected here:
  //   dlg.SetClickHandler(ctl::DOWNLOAD, [&dlg] { ... });
  //   dlg.installProgressCallbacks = [&dlg] { ... };
  //   dlg.stopRunningJob = [&dlg] { /* request cancel, join the worker */ };
  (void)dlg;
}

}  // namespace qnv::app
