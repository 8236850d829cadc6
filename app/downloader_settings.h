#pragma once

#include <string>
#include <string_view>

#include "platform/port_names.h"
#include "platform/profile.h"

namespace qnv::app {

// The window's stored choices: the settings file named after the executable
// with ".INI", section "QuokkaDL". Every value is written the moment it
// changes.
class DownloaderSettings {
 public:
  static constexpr char kSection[] = "QuokkaDL";
  static constexpr char kPortsSection[] = "Ports";

  // Value names. The items' paths are stored under the keys in their rows of
  // the item table.
  static constexpr char kUartPort[] = "UartPort";
  static constexpr char kUsbPort[] = "UsbPort";
  static constexpr char kBaudRate[] = "m_nBaudRate";
  static constexpr char kDownloadNum[] = "m_nDownloadNum";
  static constexpr char kContentListCodePage[] = "ContentListCodePage";
  static constexpr char kVerifyAfterWrite[] = "VerifyAfterWrite";
  // Folder of the jobs' session logs; empty or absent writes none.
  static constexpr char kSessionLogFolder[] = "SessionLogFolder";
  // Hidden, written by hand: a file the wire trace of every port call goes to.
  static constexpr char kWireTrace[] = "WireTrace";

  // The file for this executable in the user's configuration folder.
  static std::string DefaultPath();

  explicit DownloaderSettings(std::string path) : profile_(std::move(path)) {}

  const std::string& Path() const { return profile_.Path(); }

  int ReadInt(std::string_view name, int defaultValue) const {
    return profile_.GetInt(kSection, name, defaultValue);
  }
  std::string ReadString(std::string_view name, std::string_view defaultValue = {}) const {
    return profile_.GetString(kSection, name, defaultValue);
  }
  // A failed write is not reported to the operator.
  void WriteInt(std::string_view name, int value) { profile_.WriteInt(kSection, name, value); }
  void WriteString(std::string_view name, std::string_view value) {
    profile_.WriteString(kSection, name, value);
  }

  // The stored download count; a count outside 0..10000 reads as 0.
  int ReadDownloadCount() const;

  // "COM3=/dev/ttyUSB0" lines of the "Ports" section.
  platform::PortMap ReadPortMap() const;
  // Replaces the "Ports" section with the map, one "COMn=DEVICE" line each.
  bool WritePortMap(const platform::PortMap& map);

 private:
  platform::Profile profile_;
};

}  // namespace qnv::app
