/*
 * Lists the serial ports present on Windows and matches names and paths to them. PresentPorts asks
 * SetupAPI twice, first by the serial port interface and then by the Ports class, passing one list
 * of instance ids so a device seen by both passes is added once. It then adds COM names found only
 * in the SERIALCOMM registry map and sorts the result by COM number. DescribeTty, LatencyTimerMs
 * and DiscoverSerialPorts each enumerate afresh, and DiscoverSerialPorts hangs the port map's COM
 * names on the devices their paths name, or on entries of their own.
 */
#include <windows.h>
// SetupAPI's headers need windows.h before them.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/port_discovery.h"
#include "platform/port_discovery_backend.h"
#include "platform/text_format.h"
#include "platform/windows_text_win32.h"

namespace qnv::platform {

namespace {

// Devices that offer a serial port interface, and the Ports class, where
// some USB modem drivers register without one.
const GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// The product name the USB device reports of itself.
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};

// Works byte by byte, so the copy is as long as the input; IdAfter relies on this to find a tag in
// the upper-cased copy and cut the digits from the original at the same index.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Registry and SetupAPI buffers can end in terminating NULs and padding spaces; both are stripped
// before the text is narrowed.
std::string TrimmedText(std::wstring text) {
  while (!text.empty() && (text.back() == L'\0' || text.back() == L' ')) text.pop_back();
  return Narrow(text);
}

std::string RegistryText(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
    return "";
  // Sized from the first query, which only asked for the byte count, plus one spare character;
  // e.g. 10 bytes for "COM5" and its NUL give a 6-character buffer, resized to 5 after the second
  // read and trimmed to "COM5".
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return "";
  text.resize(size / sizeof(wchar_t));
  return TrimmedText(text);
}

int RegistryNumber(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  // Missing values, values that are not a DWORD and values above 255 all give -1.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || value > 255)
    return -1;
  return static_cast<int>(value);
}

// A text property of a device; of a list (the hardware ids), the first.
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property) {
  wchar_t text[512] = {};
  DWORD type = 0;
  // The size passed leaves the last zeroed character out, so the text always stays terminated; a
  // list property stops at its first NUL when copied into the wstring, giving its first entry, and
  // text too long for the buffer makes the call fail.
  if (!SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, reinterpret_cast<BYTE*>(text),
                                         sizeof text - sizeof(wchar_t), nullptr))
    return "";
  return TrimmedText(std::wstring(text));
}

std::string BusReportedName(HDEVINFO set, SP_DEVINFO_DATA* info) {
  wchar_t text[256] = {};
  DEVPROPTYPE type = 0;
  // Same bounded buffer as DeviceText; a property of any type but a string gives an empty name.
  if (!SetupDiGetDevicePropertyW(set, info, &kBusReportedDeviceDesc, &type,
                                 reinterpret_cast<BYTE*>(text), sizeof text - sizeof(wchar_t),
                                 nullptr, 0) ||
      type != DEVPROP_TYPE_STRING)
    return "";
  return TrimmedText(std::wstring(text));
}

// "VID_0403" in a hardware or instance id: the four hex digits, lower case.
std::string IdAfter(const std::string& id, const char* tag) {
  // Both tags used, "VID_" and "PID_", are four characters, so at + 4 is the first digit; fewer
  // than four characters left, or a non-hex one, gives an empty id.
  const size_t at = Upper(id).find(tag);
  if (at == std::string::npos) return "";
  const std::string digits = id.substr(at + 4, 4);
  if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return "";
  return FoldCase(digits);
}

std::string InstanceId(DEVINST instance) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return "";
  return Narrow(id);
}

// "USB Serial Port (COM5)" without its " (COM5)".
std::string WithoutComName(std::string name, const std::string& comName) {
  const std::string suffix = " (" + comName + ")";
  // The name must be longer than the suffix, so a name that is nothing but " (COM5)" is kept
  // whole; the comparison ignores case.
  if (name.size() > suffix.size() &&
      Upper(name.substr(name.size() - suffix.size())) == Upper(suffix))
    name.resize(name.size() - suffix.size());
  return name;
}

// Whether the system has a device of that name. Wine does not tell which
// COM names lead to a pseudo-terminal: Windows lists none as one.
PortKind KindOfNamedPort(const std::string& comName) {
  wchar_t target[1024] = {};
  return QueryDosDeviceW(Widen(comName).c_str(), target, 1023) != 0 ? PortKind::Serial
                                                                    : PortKind::Missing;
}

// The ports that SetupAPI lists under `guid`, added to `devices` once each.
void AddSetupApiPorts(const GUID& guid, DWORD flags, std::vector<SerialDevice>& devices,
                      std::vector<std::string>& instances) {
  const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    const std::string instanceId = InstanceId(info.DevInst);
    // The instance ids are shared by both passes in PresentPorts, so a port listed under the
    // interface and under the class is taken once.
    if (std::find(instances.begin(), instances.end(), instanceId) != instances.end()) continue;
    SerialDevice device;
    const HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // A device whose key cannot be opened is not recorded in instances, so a later pass may look
    // at it again.
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string comName = Upper(RegistryText(key, L"PortName"));
    device.latencyTimerMs = RegistryNumber(key, L"LatencyTimer");
    RegCloseKey(key);
    if (ComPortNumber(comName) <= 0) continue;  // a printer port of the class
    instances.push_back(instanceId);
    device.device = comName;
    device.comNames = {comName};
    const std::string hardwareId = DeviceText(set, &info, SPDRP_HARDWAREID);
    device.vendorId = IdAfter(hardwareId, "VID_");
    device.productId = IdAfter(hardwareId, "PID_");
    // A port is USB when its hardware id yields a vendor id or starts with "USB\"; any other is a
    // plain serial port.
    device.kind = !device.vendorId.empty() || Upper(hardwareId).rfind("USB\\", 0) == 0
                      ? PortKind::Usb
                      : PortKind::Serial;
    device.serial = SerialInInstanceId(instanceId);
    // One interface of a composite device: the number is its parent's.
    DEVINST parent = 0;
    if (device.serial.empty() && Upper(instanceId).find("&MI_") != std::string::npos &&
        CM_Get_Parent(&parent, info.DevInst, 0) == CR_SUCCESS)
      device.serial = SerialInInstanceId(InstanceId(parent));
    device.manufacturer = DeviceText(set, &info, SPDRP_MFG);
    if (!device.manufacturer.empty() && device.manufacturer.front() == '(')
      device.manufacturer.clear();  // "(Standard port types)"
    // The product name prefers the one the device reports, then the friendly name without its COM
    // suffix, then the device description.
    device.product = BusReportedName(set, &info);
    if (device.product.empty())
      device.product = WithoutComName(DeviceText(set, &info, SPDRP_FRIENDLYNAME), comName);
    if (device.product.empty()) device.product = DeviceText(set, &info, SPDRP_DEVICEDESC);
    devices.push_back(std::move(device));
  }
  SetupDiDestroyDeviceInfoList(set);
}

// The COM names the serial drivers announce in the registry.
std::vector<std::string> AnnouncedComNames() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return names;
  // nameLength and dataSize are reset every round because RegEnumValueW overwrites them; a value
  // that fails to read, for example one too long for the buffers, is skipped rather than ending
  // the loop.
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[256] = {};
    DWORD dataSize = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string comName = Upper(TrimmedText(data));
    if (ComPortNumber(comName) > 0) names.push_back(comName);
  }
  RegCloseKey(key);
  return names;
}

// The ports present, by COM number.
std::vector<SerialDevice> PresentPorts() {
  std::vector<SerialDevice> devices;
  std::vector<std::string> instances;
  AddSetupApiPorts(kComPortInterface, DIGCF_DEVICEINTERFACE, devices, instances);
  AddSetupApiPorts(kPortsClass, 0, devices, instances);
  // Ports without a device of their own (Wine's, some virtual ones) are
  // only in the registry.
  for (const std::string& comName : AnnouncedComNames()) {
    // A registry name is added only when no SetupAPI entry already has it as its device; both
    // sides were upper-cased, so the comparison holds.
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&](const SerialDevice& d) { return d.device == comName; });
    if (listed) continue;
    SerialDevice device;
    device.device = comName;
    device.comNames = {comName};
    device.kind = PortKind::Serial;
    devices.push_back(std::move(device));
  }
  // Every entry here has a COM number above zero; std::sort is not stable, so entries sharing a
  // number have no fixed order.
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return ComPortNumber(a.device) < ComPortNumber(b.device);
  });
  return devices;
}

}  // namespace

// USB\VID_v&PID_p\SERIAL (a
// part with '&' is one the system made up), or the FTDI driver's
// FTDIBUS\VID_v+PID_p+SERIALA\0000 with its port letter after it.
std::string SerialInInstanceId(const std::string& instanceId) {
  // For example "USB\VID_12AB&PID_34CD\XYZ" gives "XYZ", a last part like "5&1A&0&1" gives
  // nothing, and "FTDIBUS\VID_12AB+PID_34CD+XYZA\0000" gives "XYZ".
  const std::string upper = Upper(instanceId);
  if (upper.rfind("USB\\", 0) == 0) {
    const size_t slash = instanceId.find_last_of('\\');
    const std::string last = instanceId.substr(slash + 1);
    // The last backslash must lie past the "USB\" prefix, so an id with only one part after it
    // gives no serial.
    return slash > 4 && last.find('&') == std::string::npos ? last : "";
  }
  if (upper.rfind("FTDIBUS\\", 0) == 0) {
    const size_t first = instanceId.find('+');
    const size_t second = first == std::string::npos ? first : instanceId.find('+', first + 1);
    if (second == std::string::npos) return "";
    const size_t end = instanceId.find('\\', second);
    std::string serial =
        instanceId.substr(second + 1, end == std::string::npos ? end : end - second - 1);
    // Drops the port letter; a one-character part is returned whole.
    if (serial.size() > 1) serial.pop_back();
    return serial;
  }
  return "";
}

std::string ComPortKey(const std::string& name) {
  std::string key = name;
  for (const char* prefix : {"\\\\.\\", "\\\\?\\", "//./", "//?/"}) {
    const std::string p = prefix;
    if (key.compare(0, p.size(), p) == 0) {
      key.erase(0, p.size());
      break;
    }
  }
  return Upper(key);
}

bool NamesSamePort(const std::string& wanted, const SerialDevice& device) {
  return ComPortKey(wanted) == ComPortKey(device.device) ||
         (!device.byId.empty() && device.byId == wanted);
}

std::optional<SerialDevice> DescribeTty(const std::string& name, const DiscoveryRoots&) {
  // Every call enumerates all present ports again and returns the first whose name matches; the
  // roots are not used here.
  for (SerialDevice& device : PresentPorts()) {
    if (NamesSamePort(name, device)) return std::move(device);
  }
  return std::nullopt;
}

int LatencyTimerMs(const std::string& devicePath, const DiscoveryRoots& roots) {
  const std::optional<SerialDevice> device = DescribeTty(devicePath, roots);
  return device ? device->latencyTimerMs : -1;
}

SerialDevice DescribePortPath(const std::string& path, const std::vector<SerialDevice>& devices,
                              const DiscoveryRoots&) {
  // Pseudo-terminal and missing entries are never returned as matches; an unmatched path gets a
  // new entry whose kind comes from QueryDosDevice on its COM key.
  for (const SerialDevice& device : devices) {
    if (device.kind != PortKind::PseudoTerminal && device.kind != PortKind::Missing &&
        NamesDevice(path, device))
      return device;
  }
  SerialDevice entry;
  entry.device = path;
  entry.kind = KindOfNamedPort(ComPortKey(path));
  return entry;
}

std::vector<SerialDevice> DiscoverSerialPorts(const PortMap& portMap, const DiscoveryRoots&) {
  std::vector<SerialDevice> devices = PresentPorts();
  // The map's names: on the port they resolve to, or on an entry of their own.
  std::vector<SerialDevice> unmatched;
  for (const auto& [mapName, path] : portMap) {
    if (path.empty() || ComPortNumber(mapName) <= 0) continue;
    // The key is rebuilt with an upper-case prefix, so "com7" is listed as "COM7".
    const std::string comName = "COM" + mapName.substr(3);
    auto same = [&path](const SerialDevice& d) { return NamesDevice(path, d); };
    auto found = std::find_if(devices.begin(), devices.end(), same);
    if (found == devices.end()) {
      found = std::find_if(unmatched.begin(), unmatched.end(), same);
      if (found == unmatched.end()) {
        // With an empty device list DescribePortPath always builds a fresh entry, so paths naming
        // no present port keep entries of their own, one per path.
        unmatched.push_back(DescribePortPath(path, {}, {}));
        found = unmatched.end() - 1;
      }
    }
    // A name already on the entry is not added twice, e.g. COM5 mapped to the port that is COM5.
    if (std::find(found->comNames.begin(), found->comNames.end(), comName) == found->comNames.end())
      found->comNames.push_back(comName);
  }
  return InPortOrder(std::move(devices), std::move(unmatched));
}

}  // namespace qnv::platform
