#pragma once

namespace qnv::app {

// The application object: shows the main window modally; the program ends
// when the window closes.
class CDownloaderApp {
 public:
  // Returns false: there is nothing to run after the main window.
  bool InitInstance();
};

}  // namespace qnv::app
