#include "app/downloader_app.h"

#include "app/downloader_dlg.h"
#include "app/job_wiring.h"

namespace qnv::app {

bool CDownloaderApp::InitInstance() {
  CDownloaderDlg dlg;
  WireJobs(dlg);
  dlg.OnInitDialog();
  dlg.exec();
  return false;
}

}  // namespace qnv::app
