/*
 * Implements the ports command and the text it prints. RunPortsCommand parses its words, merges
 * the settings file's port map with --port-map entries, runs discovery, and prints either an
 * aligned table or JSON. PortDescription builds the free-text column shared by the table and by
 * the port chooser's messages. PortsTable sizes every column from the widest entry before writing
 * any row, and PortsJson writes one object per line by hand around nlohmann's per-value dump.
 * Results go to `out`; usage errors and notices go to `err`.
 */
#include "cli/ports_command.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/exit_codes.h"
#include "cli/settings_file.h"
#include "platform/text_format.h"

namespace qnv::cli {

namespace {

constexpr char kUsage[] = "Usage: qnvdl-cli ports [--json] [--settings FILE] [--port-map COMn=DEV]";

// Space-separated; an empty list gives "", which the table shows as "-".
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Never truncates: a longer cell is returned whole, and only that row's following columns shift
// right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

bool IsComName(const std::string& name) {
  // Besides ComPortNumber's verdict, the name must be at most six characters, so "COM255" can pass
  // but "COM1000" cannot.
  return name.size() <= 6 && platform::ComPortNumber(name) >= 1;
}

}  // namespace

// Parts appear in a fixed order, joined with ", ": names, "not present" for a missing device,
// vendor:product (only when a vendor id is known), serial, latency timer (only when not negative),
// then the by-id name.
std::string PortDescription(const platform::SerialDevice& device) {
  std::vector<std::string> parts;
  std::string names = device.manufacturer;
  if (!device.product.empty()) names += (names.empty() ? "" : " ") + device.product;
  if (!names.empty()) parts.push_back(names);
  if (device.kind == platform::PortKind::Missing) parts.push_back("not present");
  if (!device.vendorId.empty()) parts.push_back(device.vendorId + ":" + device.productId);
  if (!device.serial.empty()) parts.push_back("serial " + device.serial);
  if (device.latencyTimerMs >= 0)
    parts.push_back("latency timer " + std::to_string(device.latencyTimerMs) + " ms");
  if (!device.byId.empty()) parts.push_back(device.byId);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string PortsTable(const std::vector<platform::SerialDevice>& devices) {
  // Widths start at the heading lengths so the headings always fit, then grow to the longest path
  // and longest joined COM list.
  size_t deviceWidth = std::string("DEVICE").size();
  size_t comWidth = std::string("COM").size();
  for (const auto& d : devices) {
    deviceWidth = std::max(deviceWidth, d.device.size());
    comWidth = std::max(comWidth, Joined(d.comNames).size());
  }
  // KIND has a fixed width of 15, the length of "pseudo-terminal".
  const size_t kindWidth = std::string("pseudo-terminal").size();
  std::string table = Padded("DEVICE", deviceWidth) + "  " + Padded("KIND", kindWidth) + "  " +
                      Padded("COM", comWidth) + "  DESCRIPTION\n";
  for (const auto& d : devices) {
    std::string line = Padded(d.device, deviceWidth) + "  " +
                       Padded(platform::PortKindName(d.kind), kindWidth) + "  " +
                       Padded(d.comNames.empty() ? "-" : Joined(d.comNames), comWidth) + "  " +
                       PortDescription(d);
    while (line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  return table;
}

std::string PortsJson(const std::vector<platform::SerialDevice>& devices) {
  // One device per line, its keys in this order ("key": value). USB strings
  // come from the device itself: a byte that is not UTF-8 is replaced, so the
  // document stays valid JSON whatever an adapter reports.
  std::string json = "[";
  // A comma is written before every object but the first, so no trailing comma appears.
  for (size_t i = 0; i < devices.size(); ++i) {
    const platform::SerialDevice& d = devices[i];
    const nlohmann::ordered_json entry = {
        {"device", d.device},
        {"by_id", d.byId},
        {"vendor_id", d.vendorId},
        {"product_id", d.productId},
        {"manufacturer", d.manufacturer},
        {"product", d.product},
        {"serial", d.serial},
        {"com_names", d.comNames},
        {"kind", platform::PortKindName(d.kind)},
        {"latency_timer_ms", d.latencyTimerMs >= 0 ? std::to_string(d.latencyTimerMs) : ""}};
    json += i == 0 ? "\n  {" : ",\n  {";
    bool first = true;
    for (const auto& [key, value] : entry.items()) {
      json += first ? "\"" : ", \"";
      json += key + "\": ";
      // Indent -1 keeps each value, including the com_names array, on the object's one line.
      json += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      first = false;
    }
    json += "}";
  }
  // An empty list prints "[]"; otherwise the closing bracket goes on its own line.
  return json + (devices.empty() ? "]" : "\n]");
}

int RunPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const platform::DiscoveryRoots& roots) {
  auto usage = [&err](const std::string& message) {
    err << "qnvdl-cli: ports: " << message << "\n" << kUsage << "\n";
    return EXIT_USAGE;
  };
  bool json = false;
  std::string settingsPath;
  platform::PortMap commandLineMap;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    // Only words starting with "--" are split, at the first '='. For example
    // "--port-map=COM3=/dev/ttyUSB0" gives name "--port-map" and value "COM3=/dev/ttyUSB0".
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // "--json=x" has a value, so it falls through to the unknown-word refusal.
    if (name == "--json" && !hasValue) {
      json = true;
    } else if (name == "--settings" || name == "--port-map") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return usage(name + " needs a value");
        // The separate-word form takes the next word as the value whatever it looks like, and
        // skips it.
        value = args[++i];
      }
      if (name == "--settings") {
        if (value.empty()) return usage("--settings needs a file");
        settingsPath = value;
        continue;
      }
      const size_t sep = value.find('=');
      // The value must hold '=', a COM name before it, and a non-empty device after it.
      if (sep == std::string::npos || !IsComName(value.substr(0, sep)) || sep + 1 == value.size())
        return usage("--port-map '" + value + "' is not COMn=DEVICE");
      const std::string comName = value.substr(0, sep);
      // A later --port-map for the same COM name in any case replaces the earlier one, keeping the
      // later spelling.
      std::erase_if(commandLineMap,
                    [&](const auto& entry) { return FoldCase(entry.first) == FoldCase(comName); });
      commandLineMap[comName] = value.substr(sep + 1);
    } else {
      return usage("unknown word '" + args[i] + "'");
    }
  }

  // The settings file's map first, the command line's over it.
  const SettingsFile settings = FindSettingsFile(settingsPath, err);
  // Set only when --settings named the file, so a missing default file never refuses.
  if (settings.givenButMissing) return usage("settings file '" + settingsPath + "' not found");
  const platform::PortMap map = MergedPortMap(settings, commandLineMap);

  const std::vector<platform::SerialDevice> devices = platform::DiscoverSerialPorts(map, roots);
  if (json) {
    out << PortsJson(devices) << "\n";
  } else if (devices.empty()) {
    out << "No serial devices found. Plug in the phone's cable, or map a COM name with "
           "--port-map COMn=DEVICE.\n";
  } else {
    out << PortsTable(devices);
  }
  // With --json, standard output still gets a parseable "[]"; the notice goes to err and the exit
  // status stays OK.
  if (json && devices.empty()) err << "qnvdl-cli: ports: no serial devices found\n";
  return EXIT_OK;
}

}  // namespace qnv::cli
