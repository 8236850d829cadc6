/*
 * Holds the platform-independent half of serial port discovery: reading usb:VVVV:PPPP identities,
 * matching a wanted name to a device, choosing the path to open, labelling ports and ordering the
 * final list. Identities are matched here by their ids; any other name goes to the backend's
 * NamesSamePort.
 */
#include "platform/port_discovery.h"

#include <algorithm>
#include <cctype>

#include "platform/port_discovery_backend.h"
#include "platform/port_names.h"
#include "platform/text_format.h"

namespace qnv::platform {

namespace {

// An empty device id never matches, so a device without USB ids is never taken for an identity.
bool SameHex(std::string_view a, std::string_view b) {
  return !a.empty() && FoldCase(a) == FoldCase(b);
}

}  // namespace

bool ParseUsbIdentity(std::string_view text, std::string* vendorId, std::string* productId) {
  constexpr std::string_view kPrefix = "usb:";
  // Exactly 13 characters: "usb:" in any case, four hex digits, a colon, four hex digits;
  // "USB:0403:6001" gives 0403 and 6001.
  if (text.size() != kPrefix.size() + 9 || FoldCase(text.substr(0, 4)) != kPrefix ||
      text[kPrefix.size() + 4] != ':')
    return false;
  const std::string_view vendor = text.substr(kPrefix.size(), 4);
  const std::string_view product = text.substr(kPrefix.size() + 5, 4);
  auto hex = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  };
  if (!hex(vendor) || !hex(product)) return false;
  // Either out pointer may be null when only the check is wanted.
  if (vendorId) *vendorId = FoldCase(vendor);
  if (productId) *productId = FoldCase(product);
  return true;
}

bool NamesDevice(const std::string& wanted, const SerialDevice& device) {
  std::string vendor, product;
  if (ParseUsbIdentity(wanted, &vendor, &product))
    return SameHex(device.vendorId, vendor) && SameHex(device.productId, product);
  return NamesSamePort(wanted, device);
}

std::string PresentDevicePath(const std::string& wanted, const DiscoveryRoots& roots) {
  // Paths and by-id names come back unchanged, present or not; only identities are looked up.
  if (!ParseUsbIdentity(wanted, nullptr, nullptr)) return wanted;
  // With an empty port map only devices present are searched, and the first with the ids wins.
  for (const SerialDevice& device : DiscoverSerialPorts({}, roots)) {
    if (NamesDevice(wanted, device)) return device.device;
  }
  return "";
}

const char* PortKindName(PortKind kind) {
  switch (kind) {
    case PortKind::Usb:
      return "usb";
    case PortKind::Serial:
      return "serial";
    case PortKind::PseudoTerminal:
      return "pseudo-terminal";
    case PortKind::Missing:
      return "missing";
  }
  // Reached only for a value outside the enum.
  return "serial";
}

std::string PortLabel(const SerialDevice& device) {
  std::string detail;
  if (device.kind == PortKind::PseudoTerminal) {
    detail = "pseudo-terminal";
  } else if (device.kind == PortKind::Missing) {
    detail = "not present";
  } else if (!device.manufacturer.empty() || !device.product.empty()) {
    // With no manufacturer and product "FT232R" this gives "/dev/ttyUSB0, FT232R", with no leading
    // blank.
    detail = device.manufacturer;
    if (!device.product.empty()) detail += (detail.empty() ? "" : " ") + device.product;
  } else if (!device.vendorId.empty()) {
    detail = device.vendorId + ":" + device.productId;
  }
  return detail.empty() ? device.device : device.device + ", " + detail;
}

std::vector<SerialDevice> InPortOrder(std::vector<SerialDevice> devices,
                                      std::vector<SerialDevice> unmatched) {
  const auto byNumber = [](const std::string& a, const std::string& b) {
    return ComPortNumber(a) < ComPortNumber(b);
  };
  for (SerialDevice& device : devices)
    std::sort(device.comNames.begin(), device.comNames.end(), byNumber);
  for (SerialDevice& entry : unmatched)
    std::sort(entry.comNames.begin(), entry.comNames.end(), byNumber);
  std::sort(unmatched.begin(), unmatched.end(), [](const SerialDevice& a, const SerialDevice& b) {
    // Each unmatched entry must have at least one COM name, since front() is read.
    return ComPortNumber(a.comNames.front()) < ComPortNumber(b.comNames.front());
  });
  // Devices keep their order and come first; entries for names matching no device follow.
  devices.insert(devices.end(), unmatched.begin(), unmatched.end());
  return devices;
}

}  // namespace qnv::platform
