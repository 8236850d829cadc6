#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "platform/port_discovery.h"
#include "platform/port_discovery_backend.h"
#include "platform/text_format.h"

namespace qnv::platform {

namespace {

namespace fs = std::filesystem;

// Unix98 pseudo-terminal slaves use character majors 136 to 143.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// "ttyUSB12" -> kind Usb; names that are not serial ports give false.
bool SerialKindOf(const std::string& name, PortKind* kind) {
  for (const auto& [prefix, k] : {std::pair<std::string_view, PortKind>{"ttyUSB", PortKind::Usb},
                                  {"ttyACM", PortKind::Usb},
                                  {"ttyS", PortKind::Serial}}) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.size() > 6) return false;  // no tty number is that long
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    *kind = k;
    return true;
  }
  return false;
}

// A PC's serial driver registers ttyS0..31 whether or not a UART sits behind
// them. A port is real when the driver found a UART ("type" is not 0, the
// unknown type); where "type" cannot be read, when its device is bound to a
// driver other than the placeholder platform driver serial8250, which holds
// the phantom ports.
bool IsRealOnBoardPort(const fs::path& ttyDir) {
  const std::string type = ReadLine(ttyDir / "type");
  if (!type.empty()) return type != "0";
  std::error_code ec;
  const fs::path driver = fs::read_symlink(ttyDir / "device" / "driver", ec);
  return !ec && driver.filename() != "serial8250";
}

fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

// The adapter's latency timer: an attribute of the port the tty sits on.
int ReadLatencyTimer(const fs::path& ttyDir) {
  const std::string text = ReadLine(ttyDir / "device" / "latency_timer");
  if (text.empty() || text.size() > 4) return -1;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoi(text);
}

// The USB device (the folder with idVendor) above the tty's device folder.
void ReadUsbIdentity(const fs::path& deviceLink, const fs::path& sysRoot, SerialDevice* out) {
  const fs::path root = Canonical(sysRoot);
  for (fs::path dir = Canonical(deviceLink);
       !dir.empty() && dir != root && dir != dir.parent_path(); dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor")) continue;
    out->vendorId = ReadLine(dir / "idVendor");
    out->productId = ReadLine(dir / "idProduct");
    out->manufacturer = ReadLine(dir / "manufacturer");
    out->product = ReadLine(dir / "product");
    out->serial = ReadLine(dir / "serial");
    return;
  }
}

// udev writes blanks and odd characters of vendor strings as "\x20".
std::string DecodeUdevText(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
        std::isxdigit(static_cast<unsigned char>(p[3]))) {
      out += static_cast<char>(std::stoi(std::string(p + 2, 2), nullptr, 16));
      p += 3;
    } else {
      out += *p;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

// Fills the fields sysfs left empty from the udev database (present on a
// running desktop, usually absent in a container).
void FillFromUdev(std::vector<SerialDevice>& devices) {
  std::unique_ptr<udev, UdevDeleter> context(udev_new());
  if (!context) return;
  for (SerialDevice& device : devices) {
    const std::string name = fs::path(device.device).filename();
    std::unique_ptr<udev_device, UdevDeleter> tty(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", name.c_str()));
    if (!tty || !udev_device_get_is_initialized(tty.get())) continue;
    auto fill = [&tty](std::string* field, std::initializer_list<const char*> keys) {
      for (const char* key : keys) {
        if (!field->empty()) return;
        if (const char* value = udev_device_get_property_value(tty.get(), key))
          *field = DecodeUdevText(value);
      }
    };
    fill(&device.vendorId, {"ID_VENDOR_ID"});
    fill(&device.productId, {"ID_MODEL_ID"});
    fill(&device.manufacturer, {"ID_VENDOR_ENC", "ID_VENDOR_FROM_DATABASE"});
    fill(&device.product, {"ID_MODEL_ENC", "ID_MODEL_FROM_DATABASE"});
    fill(&device.serial, {"ID_SERIAL_SHORT"});
    if (!device.byId.empty()) continue;
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(tty.get()); link != nullptr;
         link = udev_list_entry_get_next(link)) {
      const std::string path = udev_list_entry_get_name(link);
      if (path.rfind("/dev/serial/by-id/", 0) == 0) device.byId = path;
    }
  }
}

// Whether two paths reach the same file: a device node and the links to it
// compare by the file they lead to, not by their text (a by-id link, an
// alias, the node itself).
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a.lexically_normal() == b.lexically_normal();
}

// The by-id links in the folder.
std::vector<std::string> ByIdLinks(const fs::path& byIdDir) {
  std::vector<std::string> links;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(byIdDir, ec)) {
    if (entry.is_symlink(ec)) links.push_back(entry.path().string());
  }
  std::sort(links.begin(), links.end());
  return links;
}

bool IsPseudoTerminal(const std::string& path, const DiscoveryRoots& roots) {
  for (const std::string& root : {std::string("/dev"), roots.devRoot}) {
    if (path.rfind(root + "/pts/", 0) == 0) return true;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  return major(st.st_rdev) >= kFirstPtyMajor && major(st.st_rdev) <= kLastPtyMajor;
}

// "ttyS10" after "ttyS9": the letters, then the number as a number.
bool NameOrder(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t digits = s.size();
    while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    const std::string number = s.substr(digits);
    return std::make_pair(s.substr(0, digits), number.empty() ? -1L : std::stol(number));
  };
  return split(a) < split(b);
}

// The tty under sysfs's class/tty as discovery describes it; nothing for
// a tty that is no serial port (a virtual terminal, a phantom ttyS).
std::optional<SerialDevice> DescribeTtyDir(const fs::path& ttyDir, const DiscoveryRoots& roots) {
  const std::string name = ttyDir.filename();
  SerialDevice device;
  if (!SerialKindOf(name, &device.kind)) return std::nullopt;
  // Virtual terminals have no device; a port without one is no hardware.
  const fs::path deviceLink = ttyDir / "device";
  std::error_code ec;
  if (!fs::exists(deviceLink, ec)) return std::nullopt;
  if (device.kind == PortKind::Serial && !IsRealOnBoardPort(ttyDir)) return std::nullopt;
  device.device = (fs::path(roots.devRoot) / name).string();
  if (device.kind == PortKind::Usb) {
    ReadUsbIdentity(deviceLink, roots.sysRoot, &device);
    device.latencyTimerMs = ReadLatencyTimer(ttyDir);
  }
  return device;
}

// By-id names (from the folder, then the udev database) for the devices.
void AddStableNames(std::vector<SerialDevice>& devices, const DiscoveryRoots& roots) {
  const std::vector<std::string> byId = ByIdLinks(roots.byIdDir);
  for (SerialDevice& device : devices) {
    for (const std::string& link : byId) {
      if (SameFile(link, device.device)) {
        device.byId = link;
        break;
      }
    }
  }
  if (roots.useUdev) FillFromUdev(devices);
}

}  // namespace

bool NamesSamePort(const std::string& wanted, const SerialDevice& device) {
  return device.device == wanted || (!device.byId.empty() && device.byId == wanted) ||
         SameFile(device.device, wanted);
}

std::optional<SerialDevice> DescribeTty(const std::string& name, const DiscoveryRoots& roots) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  auto device = DescribeTtyDir(fs::path(roots.sysRoot) / "class" / "tty" / name, roots);
  if (!device) return std::nullopt;
  std::vector<SerialDevice> one{std::move(*device)};
  AddStableNames(one, roots);
  return std::move(one.front());
}

int LatencyTimerMs(const std::string& devicePath, const DiscoveryRoots& roots) {
  // Follow the links (a by-id name, a udev alias) one by one until a name
  // that sysfs knows as a tty: the node itself may be a link of its own.
  const fs::path ttyClass = fs::path(roots.sysRoot) / "class" / "tty";
  fs::path path = devicePath;
  std::error_code ec;
  for (int hops = 0; hops < 8 && !path.empty(); ++hops) {
    const fs::path ttyDir = ttyClass / path.filename();
    if (path.has_filename() && fs::exists(ttyDir, ec)) return ReadLatencyTimer(ttyDir);
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return -1;
    path = target.is_relative() ? path.parent_path() / target : target;
  }
  return -1;
}

SerialDevice DescribePortPath(const std::string& path, const std::vector<SerialDevice>& devices,
                              const DiscoveryRoots& roots) {
  for (const SerialDevice& device : devices) {
    if (device.kind != PortKind::PseudoTerminal && device.kind != PortKind::Missing &&
        NamesDevice(path, device))
      return device;
  }
  SerialDevice entry;
  entry.device = path;
  std::error_code ec;
  entry.kind = IsPseudoTerminal(path, roots) ? PortKind::PseudoTerminal
               : fs::exists(path, ec)        ? PortKind::Serial
                                             : PortKind::Missing;
  return entry;
}

std::vector<SerialDevice> DiscoverSerialPorts(const PortMap& portMap, const DiscoveryRoots& roots) {
  std::vector<SerialDevice> devices;
  const fs::path ttyClass = fs::path(roots.sysRoot) / "class" / "tty";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(ttyClass, ec)) {
    if (auto device = DescribeTtyDir(entry.path(), roots)) devices.push_back(std::move(*device));
  }
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return NameOrder(fs::path(a.device).filename(), fs::path(b.device).filename());
  });
  AddStableNames(devices, roots);

  // The map's names: on the device they resolve to, or on an entry of their own.
  std::vector<SerialDevice> unmatched;
  for (const auto& entry : portMap) {
    const std::string& comName = entry.first;
    const std::string& path = entry.second;
    if (path.empty() || ComPortNumber(comName) <= 0) continue;
    auto same = [&path](const SerialDevice& d) { return NamesDevice(path, d); };
    auto found = std::find_if(devices.begin(), devices.end(), same);
    if (found == devices.end()) {
      found = std::find_if(unmatched.begin(), unmatched.end(), same);
      if (found == unmatched.end()) {
        unmatched.push_back(DescribePortPath(path, {}, roots));
        found = unmatched.end() - 1;
      }
    }
    found->comNames.push_back("COM" + comName.substr(3));
  }
  // An unmapped COMn is /dev/ttyS(n-1).
  for (SerialDevice& device : devices) {
    const std::string name = fs::path(device.device).filename();
    if (name.rfind("ttyS", 0) != 0) continue;
    const std::string comName = "COM" + std::to_string(std::stoi(name.substr(4)) + 1);
    const bool mapped = std::any_of(portMap.begin(), portMap.end(), [&](const auto& entry) {
      return FoldCase(entry.first) == FoldCase(comName) && !entry.second.empty();
    });
    if (!mapped) device.comNames.push_back(comName);
  }
  return InPortOrder(std::move(devices), std::move(unmatched));
}

}  // namespace qnv::platform
