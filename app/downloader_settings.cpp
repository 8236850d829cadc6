/*
 * Reads and writes the window's choices through one platform::Profile bound to a single file, and
 * keeps the COM-to-device map in a section of its own.
 */
#include "app/downloader_settings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace qnv::app {

std::string DownloaderSettings::DefaultPath() {
  QString base = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  // An empty executable file name falls back to "qnvdl" as the base of the profile file name.
  if (base.isEmpty()) base = QStringLiteral("qnvdl");
  return platform::DefaultProfilePath(base.toStdString());
}

int DownloaderSettings::ReadDownloadCount() const {
  const int count = ReadInt(kDownloadNum, 0);
  // A count outside 0..10000 reads as 0: 10001 gives 0, while 10000 stays.
  return (count < 0 || count > 10000) ? 0 : count;
}

platform::PortMap DownloaderSettings::ReadPortMap() const {
  platform::PortMap map;
  for (const auto& [name, path] : profile_.GetSection(kPortsSection)) map[name] = path;
  return map;
}

bool DownloaderSettings::WritePortMap(const platform::PortMap& map) {
  // The whole section is replaced, so a COM name removed from the map also leaves the file; the
  // profile's result is passed on.
  return profile_.ReplaceSection(kPortsSection, {map.begin(), map.end()});
}

}  // namespace qnv::app
