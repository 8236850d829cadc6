#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/port_discovery.h"

namespace qnv::cli {

// `qnvdl-cli ports [--json] [--settings FILE] [--port-map COMn=DEV ...]`:
// lists the serial devices present and the COM names that reach them, then
// the map entries whose devices are not there. `args` are the words after
// "ports"; the map is the settings file's section "Ports" with --port-map
// over it. Exit status 0 (also when nothing is found), 2 for a wrong command
// line or a settings file that is not there.
int RunPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const platform::DiscoveryRoots& roots = {});

// The devices as a JSON array of objects with the keys device, by_id,
// vendor_id, product_id, manufacturer, product, serial, com_names, kind and
// latency_timer_ms (the adapter's latency timer in milliseconds as text, ""
// when its driver has none).
std::string PortsJson(const std::vector<platform::SerialDevice>& devices);

// What the table says about a device beyond its path and kind: its names,
// ids, serial number, latency timer and stable name, as far as they are known
// ("FTDI FT232R USB UART, 0403:6001, serial A9XYZ01, ..."); "" when nothing is.
std::string PortDescription(const platform::SerialDevice& device);

// The table `ports` prints: a head line, then one line per device.
std::string PortsTable(const std::vector<platform::SerialDevice>& devices);

}  // namespace qnv::cli
