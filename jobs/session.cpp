#include "jobs/session.h"

namespace qnv {

std::atomic<uint8_t> DownloadItem{0};
std::atomic<uint8_t> DriverState{DRIVER_NONE};
std::atomic<int32_t> g_unitsDone{0};
std::atomic<int32_t> g_unitsTotal{0};
std::atomic<uint32_t> g_bytesSinceUnit{0};
std::atomic<uint8_t> FlashTypeByte{0};

std::string Session::PortName() const {
  if (!portNameOverride.empty()) return portNameOverride;
  if (comPortIndex < 0) return "";
  return "COM" + std::to_string(comPortIndex + 1);
}

}  // namespace qnv
