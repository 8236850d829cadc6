/*
 * Parses and resolves operator port names, keeping one process-wide port map behind a mutex;
 * CurrentPortMap hands out a copy, so resolving never holds the lock.
 */
#include "platform/port_names.h"

#include <cctype>
#include <mutex>

#include "platform/text_format.h"

namespace qnv::platform {

namespace {

std::mutex g_mutex;
PortMap g_portMap;

}  // namespace

int ComPortNumber(std::string_view name) {
  if (name.size() < 4 || FoldCase(name.substr(0, 3)) != "com") return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
    // Values past 100000 count as no COM name, which also keeps n from overflowing; e.g. "com12"
    // gives 12, while "COM" and "COM1x" give 0.
    if (n > 100000) return 0;
  }
  return n;
}

std::string ResolvePortName(const std::string& name, const PortMap& portMap) {
  if (IsDevicePath(name)) return name;
  const int number = ComPortNumber(name);
  if (number <= 0) return "";
  const std::string key = FoldCase(name);
  for (const auto& [k, path] : portMap) {
    if (FoldCase(k) == key && !path.empty()) return path;
  }
  return ComPortDevice(number);
}

void SetPortMap(PortMap portMap) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_portMap = std::move(portMap);
}

PortMap CurrentPortMap() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_portMap;
}

std::string ResolvePortName(const std::string& name) {
  return ResolvePortName(name, CurrentPortMap());
}

}  // namespace qnv::platform
