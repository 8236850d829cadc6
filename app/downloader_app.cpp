#include "app/downloader_app.h"

#include <iostream>

#include "app/downloader_dlg.h"
#include "app/job_wiring.h"
#include "link/wire_names.h"
#include "platform/output_sink.h"

namespace qnv::app {

bool StartWireTraceFromSettings(const DownloaderSettings& settings, std::string* error) {
  const std::string path = settings.ReadString(DownloaderSettings::kWireTrace);
  return path.empty() || StartNamedWireTrace(path, error);
}

bool CDownloaderApp::InitInstance() {
  // A trace FIFO whose reader went away ends the trace, never the window's job.
  platform::KeepGoingWhenOutputsFail();
  // Before any port opens. The operator never set the trace up, so a trace
  // that cannot be written only costs a line on standard error.
  std::string error;
  if (!StartWireTraceFromSettings(DownloaderSettings(DownloaderSettings::DefaultPath()), &error))
    std::cerr << "qnvdl: cannot write the wire trace " << error << "\n";
  CDownloaderDlg dlg;
  WireJobs(dlg);
  dlg.OnInitDialog();
  dlg.exec();
  return false;
}

}  // namespace qnv::app
