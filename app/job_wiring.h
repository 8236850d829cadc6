#pragma once

namespace qnv::app {

class CDownloaderDlg;

// Connects the window's buttons to the jobs: click handlers per button
// number, the progress callbacks and the stop-on-close hook. Runs before the
// window's start-up.
void WireJobs(CDownloaderDlg& dlg);

}  // namespace qnv::app
