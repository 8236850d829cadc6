/*
 * Decides which settings file to read and merges its Ports section with the command line's port
 * map. FindSettingsFile only probes and picks a path; MergedPortMap reads the section from that
 * path. A file the probe rejected leaves the path empty and is never parsed.
 */
#include "cli/settings_file.h"

#include <algorithm>
#include <ostream>

#include "platform/profile.h"
#include "platform/regular_file.h"
#include "platform/text_format.h"

namespace qnv::cli {

SettingsFile FindSettingsFile(const std::string& givenPath, std::ostream& err) {
  SettingsFile settings;
  const std::string path = givenPath.empty() ? platform::DefaultProfilePath("qnvdl") : givenPath;
  // No default location and none given: settings stay empty and nothing is read.
  if (path.empty()) return settings;
  switch (platform::ProbeRegularFile(path, platform::kMaxProfileSize)) {
    case platform::FileStatus::Ok:
      settings.path = path;
      break;
    case platform::FileStatus::Missing:
      // A missing default file is simply absent; a missing given one is flagged for the caller to
      // refuse.
      settings.givenButMissing = !givenPath.empty();
      break;
    default:
      err << "qnvdl-cli: warning: cannot read the settings file '" << path << "'; it is ignored\n";
      break;
  }
  return settings;
}

platform::PortMap MergedPortMap(const SettingsFile& settings,
                                const platform::PortMap& commandLineMap) {
  platform::PortMap map;
  if (!settings.path.empty()) {
    for (const auto& [name, device] : platform::Profile(settings.path).GetSection("Ports"))
      map[name] = device;
  }
  for (const auto& entry : commandLineMap) {
    const std::string folded = FoldCase(entry.first);
    // Removes any entry equal without regard to case before inserting. For example, settings
    // "com3" and command-line "COM3" leave only "COM3", mapped to the command line's device.
    std::erase_if(map, [&folded](const auto& old) { return FoldCase(old.first) == folded; });
    map[entry.first] = entry.second;
  }
  return map;
}

}  // namespace qnv::cli
