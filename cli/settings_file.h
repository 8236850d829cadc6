#pragma once

#include <iosfwd>
#include <string>

#include "platform/port_names.h"

namespace qnv::cli {

// The settings file to read: the given one or the window's default one.
struct SettingsFile {
  std::string path;  // empty: no settings are read
  bool givenButMissing = false;
};

// A file that is there but cannot be read (not a regular file, no permission,
// a path that cannot even be checked) is left out with one warning line on
// `err`; a missing default file is simply absent.
SettingsFile FindSettingsFile(const std::string& givenPath, std::ostream& err);

// Section "Ports" of the settings file first, `commandLineMap` over it. COM
// names are compared without regard to case; the command line's spelling wins.
platform::PortMap MergedPortMap(const SettingsFile& settings,
                                const platform::PortMap& commandLineMap);

}  // namespace qnv::cli
