#pragma once

#include <string>

#include "app/downloader_settings.h"

namespace qnv::app {

// Starts the wire trace into the file the settings name ([QuokkaDL]
// WireTrace); no dialog shows it. True when none is named or it started;
// false with *error when the file cannot be written.
bool StartWireTraceFromSettings(const DownloaderSettings& settings, std::string* error);

// The application object: shows the main window modally; the program ends
// when the window closes.
class CDownloaderApp {
 public:
  // Returns false: there is nothing to run after the main window.
  bool InitInstance();
};

}  // namespace qnv::app
