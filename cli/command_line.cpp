/*
 * Turns the argument list into CliOptions and writes the help text from the same two tables.
 * OptionRows maps each option name to an apply function that checks its value and stores it;
 * OperationRows maps a verb, and perhaps a fixed word after it, to a parse function that fills one
 * Operation and may consume more arguments through the shared index. ParseCommandLine walks the
 * arguments once, then fills gaps from the environment and checks the order of operations and the
 * several-port rules. Both tables are built once on first use, and the parser keeps pointers into
 * them.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/code_page.h"
#include "platform/text_format.h"
#include "qnv_version.h"

namespace qnv::cli {

namespace {

// Hexadecimal flash address as the window's address boxes take it: 1 to 8
// digits, "0x" optional.
std::optional<uint32_t> ParseHexAddress(std::string_view text) {
  // "0x" is stripped only when more text follows, so "0x" alone keeps its 'x' and is refused as a
  // non-hex digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // Eight hex digits at most keep the sum below 2^32, so "FFFFFFFF" gives 4294967295 and nothing
  // wraps; a ninth digit is refused rather than overflowing.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Letters are folded first, so 'B' and 'b' both give 'b' - 'a' + 10 = 11.
    const int digit =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// Returns the speed index stored in CliOptions::speedIndex (0 for 115200, 1 for 460800, 2 for
// 921600). Case is folded, so "921K" and "921k" both match.
std::optional<int> ParseSpeed(std::string_view text) {
  const std::string s = FoldCase(text);
  if (s == "115k" || s == "115200") return 0;
  if (s == "460k" || s == "460800") return 1;
  if (s == "921k" || s == "921600") return 2;
  return std::nullopt;
}

std::optional<double> ParseTimeScale(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // strtod sets end to the first character it did not use. Requiring *end == '\0' refuses trailing
  // text such as "1.5x", and errno catches values out of double range.
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  // isfinite refuses "inf" and "nan", which strtod accepts. The range is above 0 and at most 100,
  // so "0" and "100.5" are refused and "100" is taken.
  if (!std::isfinite(value) || value <= 0.0 || value > 100.0) return std::nullopt;
  return value;
}

bool IsComName(std::string_view name) {
  // With at most six characters and a number of 1 or more, only COM1 to COM999 count.
  return name.size() <= 6 && platform::ComPortNumber(name) >= 1;  // COM1 .. COM999
}

bool IsUsablePortName(std::string_view name) {
  // Any text with a slash counts as a device path. Whether the device exists is not checked here.
  return IsComName(name) || (name.find('/') != std::string_view::npos);
}

// COM names are compared without regard to case, as the port map does.
bool SamePortName(std::string_view a, std::string_view b) {
  // Only COM names are folded. Device paths must match byte for byte, so "/dev/ttyUSB0" and
  // "/dev/ttyusb0" count as different ports.
  return IsComName(a) ? FoldCase(a) == FoldCase(b) : a == b;
}

// The item-group row of a whole-phone download word; -1 for none.
int WholePhoneChoice(std::string_view word) {
  if (word == "all-nor") return CHOICE_ALL_NOR;
  if (word == "all-nand") return CHOICE_ALL_NAND;
  if (word == "nor+nand") return CHOICE_ALL_NOR_NAND;
  return -1;
}

// The name of the item for `download` or for `info`.
std::string WordFor(const DownloadItemInfo& item, bool forDownload) {
  // Items can have a different word for info than for download, so info uses InfoWordOf instead of
  // the command word.
  if (!forDownload) return InfoWordOf(item);
  return ItemWord(item.key);
}

std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    // Separators go only between words, so an empty list gives "" and one word gives just that
    // word.
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// The command words of the presets of a flash that the area dialog shows.
std::vector<std::string> PresetWords(DumpKind kind) {
  // Presets that are hidden from the area dialog are left out here. ParseDump refuses them in the
  // same way.
  std::vector<std::string> words;
  for (const DumpPreset& preset : DumpPresets(kind)) {
    if (preset.visible) words.emplace_back(preset.commandWord);
  }
  return words;
}

// "a, b or c" (with `last` " or ")
std::string Listed(const std::vector<std::string>& words, std::string_view last) {
  std::string text;
  for (size_t n = 0; n < words.size(); ++n) {
    // The separator before the final word is `last`: ["a","b","c"] with " or " gives "a, b or c",
    // two words give "a or b", and one word gives it alone.
    if (n > 0) text += n + 1 == words.size() ? last : ", ";
    text += words[n];
  }
  return text;
}

// "ITEM=FILE" or "nor@ADDR=FILE" for the operation `verb`.
std::optional<std::string> ParseItem(std::string_view verb, std::string_view token, Operation* op) {
  const size_t eq = token.find('=');
  // eq == 0 refuses a token like "=file.img" that names no item.
  if (eq == std::string_view::npos || eq == 0) {
    return "'" + std::string(verb) + "' needs ITEM=FILE, got '" + std::string(token) + "'";
  }
  // Only the item part is folded. The path keeps its case because file names are case-sensitive.
  std::string itemWord = FoldCase(token.substr(0, eq));
  op->path = std::string(token.substr(eq + 1));
  if (op->path.empty())
    return "'" + std::string(verb) + " " + std::string(token) + "' names no file";

  std::string addressText;
  bool hasAddress = false;
  // The address is split off the folded item word. "NOR@0x1800000" gives item "nor" and address
  // text "0x1800000"; folding does no harm because ParseHexAddress ignores case.
  const size_t at = itemWord.find('@');
  if (at != std::string::npos) {
    addressText = itemWord.substr(at + 1);
    itemWord.resize(at);
    hasAddress = true;
  }
  const bool forDownload = verb == "download";
  // The second argument selects the info lookup for every verb except download.
  const DownloadItemInfo* info = ItemByCommandWord(itemWord, !forDownload);
  if (info == nullptr) {
    return "unknown item '" + itemWord + "' for '" + std::string(verb) + "' (" +
           Joined(ItemWords(forDownload), ", ") + ")";
  }
  op->item = info->key;
  // Only items with a typed address take "@ADDR", and for them it is required. An address on any
  // other item is an error, not silently dropped.
  if (info->typedAddress) {
    if (!hasAddress) return "'" + itemWord + "' needs a start address: " + itemWord + "@ADDR=FILE";
    const auto address = ParseHexAddress(addressText);
    if (!address) {
      return "bad start address '" + addressText + "' (hexadecimal, e.g. " + itemWord +
             "@0x1800000=FILE)";
    }
    op->address = *address;
  } else if (hasAddress) {
    return "'" + itemWord + "' has a fixed flash address; only nor@ADDR and nand@ADDR take one";
  }
  return std::nullopt;
}

// "FROM TO FILE" or "PRESET FILE" after "dump nor|nand".
std::optional<std::string> ParseDump(OperationWords& in, Operation* op) {
  // Reads the argument after the current one and moves the shared index onto it. At the end of the
  // arguments it leaves the index where it is and returns false.
  auto next = [&](std::string* out) {
    if (*in.at + 1 >= in.args.size()) return false;
    *out = in.args[++*in.at];
    return true;
  };
  const std::string& flash = in.word;
  op->kind = OperationKind::Dump;
  // FindOperation only matches this row on "nor" or "nand", so every word except "nor" here is
  // "nand".
  op->dumpKind = flash == "nor" ? DumpKind::Nor : DumpKind::Nand;
  std::string first;
  if (!next(&first)) return "'dump " + flash + "' needs FROM TO FILE or PRESET FILE";
  op->words = "dump " + flash + " " + first;
  // The preset name is tried before the hex address. A preset hidden from the dialog is ignored
  // and its word must then parse as hex.
  const DumpPreset* preset = FindDumpPreset(op->dumpKind, first);
  if (preset != nullptr && preset->visible) {
    // The preset's bounds come from its text fields, so a preset area and a typed FROM TO area
    // reach the dump job in the same form.
    op->area.from = ParseHexText(preset->fromText);
    op->area.to = ParseHexText(preset->toText);
  } else {
    std::string second;
    const auto from = ParseHexAddress(first);
    if (!from) {
      return "'" + first + "' is neither a hexadecimal address nor a " + flash + " preset (" +
             Joined(PresetWords(op->dumpKind), ", ") + ")";
    }
    if (!next(&second)) return "'" + op->words + "' needs TO and FILE";
    const auto to = ParseHexAddress(second);
    if (!to) return "bad TO address '" + second + "' (hexadecimal, the area's last byte)";
    op->area.from = *from;
    op->area.to = *to;
    // words is built up from the arguments as typed, so an error message or event can echo the
    // operation back.
    op->words += " " + second;
  }
  // The FILE may be a folder. CliDumpPrompts::AskSavePath then joins the job's proposed name onto
  // it.
  if (!next(&op->path) || op->path.empty()) return "'" + op->words + "' needs a FILE or folder";
  op->words += " " + op->path;
  return std::nullopt;
}

// "FROM TO" after "erase nand-area".
std::optional<std::string> ParseEraseNandArea(OperationWords& in, Operation* op) {
  op->kind = OperationKind::EraseNandArea;
  const size_t i = *in.at;
  // FROM and TO are read by offset from the index without moving it. The index is only moved past
  // both once both addresses have parsed.
  if (i + 2 >= in.args.size()) return std::string("'erase nand-area' needs FROM and TO");
  const std::string& fromText = in.args[i + 1];
  const std::string& toText = in.args[i + 2];
  const auto from = ParseHexAddress(fromText);
  const auto to = ParseHexAddress(toText);
  if (!from || !to) {
    return "bad area '" + fromText + " " + toText + "' (hexadecimal FROM and TO, TO the last byte)";
  }
  op->dumpKind = DumpKind::Nand;
  // The area's third member is set to true. With dumpKind NAND, RunDump sends this operation
  // through the NAND dump job.
  op->area = {*from, *to, true};
  op->words = "erase nand-area " + fromText + " " + toText;
  *in.at += 2;
  return std::nullopt;
}

}  // namespace

std::string ItemWord(FileItem item) {
  const DownloadItemInfo& info = ItemInfo(item);
  // Items with a typed address show as "WORD@ADDR", for example "nor@ADDR", so the help and the
  // error lists show the required form.
  return info.typedAddress ? std::string(info.commandWord) + "@ADDR" : info.commandWord;
}

std::vector<std::string> ItemWords(bool forDownload) {
  std::vector<std::string> words;
  for (const DownloadItemInfo& item : DownloadItems()) {
    // Items without info are left out of the info list, which matches the items ParseItem accepts
    // for info.
    if (!forDownload && !HasInfo(item)) continue;
    words.push_back(WordFor(item, forDownload));
  }
  return words;
}

std::span<const CliItem> CliItems() {
  // A function-local static, so the returned span stays valid for the whole program. Its order
  // sets the order of the download help lines and of the item file options.
  static const CliItem kItems[] = {
      {FileItem::ImageSet, "image set (section image, NOR)"},
      {FileItem::Calset, "calibration set (section image, NOR)"},
      {FileItem::Rsrc1, "resource image 1 (NAND 0x50000)"},
      {FileItem::Rsrc2, "resource image 2 (NAND 0xB10000)"},
      {FileItem::FileSystem,
       "file system (.hvz) built file by file from\nits content list, the .cfg beside it"},
      {FileItem::EntireFlash, "entire-flash image (NAND, 44,470,272 bytes)"},
      {FileItem::ManualNor, "plain image at NOR address ADDR (hex)"},
      {FileItem::ManualNand, "plain image at NAND address ADDR (hex)"},
  };
  return kItems;
}

namespace {

// An empty optional means "no error". Every Take function returns it on success, and the parser
// stops only on a message.
const std::optional<std::string> kTaken;

std::optional<std::string> TakeItemFile(OptionTarget& target, const std::string& name,
                                        const std::string& value) {
  // One row carries every item file option. The name as typed ("--imgset" and the like) selects
  // which item's file is set.
  if (const DownloadItemInfo* item = ItemByCommandOption(name)) {
    target.options.itemFiles[item->key] = value;
    return kTaken;
  }
  return "unknown option '" + name + "'";
}

// `name` is the option as typed ("--port", "-p") or QNVDL_PORT.
std::optional<std::string> TakePort(OptionTarget& target, const std::string& name,
                                    const std::string& value) {
  CliOptions& o = target.options;
  // The first error message begins with the name it was given, so an error from QNVDL_PORT names
  // the variable, not --port.
  if (!IsUsablePortName(value)) return name + " '" + value + "' is neither COMn nor a device path";
  for (const std::string& given : o.ports) {
    // Duplicates are found by SamePortName, so "COM3" and "com3" clash. Two different paths to the
    // same device are not caught here.
    if (SamePortName(given, value)) return name + " '" + value + "' is given twice";
  }
  // The first port given becomes the session's port. Every port, the first included, is kept in
  // `ports`.
  if (o.port.empty()) o.port = value;
  o.ports.push_back(value);
  return kTaken;
}

std::optional<std::string> TakePortMap(OptionTarget& target, const std::string&,
                                       const std::string& value) {
  const size_t sep = value.find('=');
  // Refuses a value with no '=', a left side that is not COM1 to COM999, and "COM3=" with nothing
  // after it. A later mapping for the same COM name replaces an earlier one.
  if (sep == std::string::npos || !IsComName(value.substr(0, sep)) || sep + 1 == value.size()) {
    return "--port-map '" + value + "' is not COMn=DEVICE";
  }
  target.options.portMap[value.substr(0, sep)] = value.substr(sep + 1);
  return kTaken;
}

std::optional<std::string> TakeCable(OptionTarget& target, const std::string&,
                                     const std::string& value) {
  const std::string c = FoldCase(value);
  if (c == "uart") {
    target.options.cable = Cable::Uart;
  } else if (c == "usb") {
    target.options.cable = Cable::Usb;
  } else {
    return "--cable must be uart or usb, not '" + value + "'";
  }
  return kTaken;
}

std::optional<std::string> TakeSpeed(OptionTarget& target, const std::string& name,
                                     const std::string& value) {
  const auto speed = ParseSpeed(value);
  if (!speed) return name + " must be 115K, 460K or 921K, not '" + value + "'";
  target.options.speedIndex = *speed;
  // Records that --speed was given, so QNVDL_SPEED fills the speed only when the line gives none.
  target.speedGiven = true;
  return kTaken;
}

// QNVDL_PORT's ports, each as --port takes it; "COM3, COM4" gives two.
std::optional<std::string> TakeEnvironmentPorts(OptionTarget& target, const std::string& text) {
  constexpr char kName[] = "QNVDL_PORT";
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // When no comma is left, the count is npos and substr takes the rest. "COM3, COM4" gives
    // "COM3" and then " COM4".
    std::string port = text.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t first = port.find_first_not_of(" \t");
    // Spaces and tabs are trimmed from both ends. A blank piece, as in "COM3,," or a trailing
    // comma, trims to empty and is refused.
    port = first == std::string::npos
               ? ""
               : port.substr(first, port.find_last_not_of(" \t") + 1 - first);
    if (port.empty()) return std::string(kName) + " '" + text + "' names an empty port";
    // Each piece goes through TakePort, so the same name and duplicate checks apply as for --port.
    if (auto error = TakePort(target, kName, port)) return error;
    if (comma == std::string::npos) return kTaken;
    start = comma + 1;
  }
}

std::optional<std::string> TakeTimeScale(OptionTarget& target, const std::string&,
                                         const std::string& value) {
  const auto scale = ParseTimeScale(value);
  // ParseTimeScale returns nothing for every refused case, so a single message covers bad syntax
  // and out-of-range values.
  if (!scale) return "--time-scale must be a number above 0 and at most 100, not '" + value + "'";
  target.options.timeScale = *scale;
  return kTaken;
}

std::optional<std::string> TakeCodePage(OptionTarget& target, const std::string&,
                                        const std::string& value) {
  // The code page is stored as typed once IsKnownCodePage accepts it.
  if (!platform::IsKnownCodePage(value)) return "--code-page '" + value + "' is not known here";
  target.options.codePage = value;
  return kTaken;
}

std::optional<std::string> TakeColour(OptionTarget& target, const std::string& name,
                                      const std::string& value) {
  // The mode word is folded, so "Always" and "NEVER" are taken.
  const std::string c = FoldCase(value);
  if (c == "auto") {
    target.options.colour = ColourMode::Auto;
  } else if (c == "always") {
    target.options.colour = ColourMode::Always;
  } else if (c == "never") {
    target.options.colour = ColourMode::Never;
  } else {
    return name + " must be auto, always or never, not '" + value + "'";
  }
  return kTaken;
}

// A switch that sets a field of the options.
template <bool CliOptions::*field, bool value = true>
std::optional<std::string> SetSwitch(OptionTarget& target, const std::string&, const std::string&) {
  // `value` defaults to true. --no-progress instantiates it with false to clear `progress`.
  target.options.*field = value;
  return kTaken;
}

// An option whose text is kept as given.
template <std::string CliOptions::*field>
std::optional<std::string> SetText(OptionTarget& target, const std::string&,
                                   const std::string& value) {
  target.options.*field = value;
  return kTaken;
}

// --yes or --no given.
template <bool OptionTarget::*answer>
std::optional<std::string> SetAnswer(OptionTarget& target, const std::string&, const std::string&) {
  // --yes and --no are stored separately and not straight into options.confirm, so giving both can
  // be refused after the loop.
  target.*answer = true;
  return kTaken;
}

// The option row of the whole-phone files: one name per item that has one.
OptionRow ItemFileRow() {
  OptionRow row{.value = OptionValue::NonEmpty,
                .valueName = "FILE",
                .need = "a file",
                .help =
                    "the files of the whole-phone jobs (download all-nor,\n"
                    "all-nand, nor+nand and start --auto-all)",
                .apply = TakeItemFile};
  for (const CliItem& item : CliItems()) {
    const char* option = ItemInfo(item.key).commandOption;
    // Items whose commandOption is null get no option, and so no file for the whole-phone jobs.
    if (option != nullptr) row.names.push_back(option);
  }
  return row;
}

std::vector<OptionRow> MakeOptionRows() {
  using V = OptionValue;
  // The rows' order is the order of the help. A row with no help text shares the next row's text,
  // which is how "--yes, -y / --no" form one entry.
  return {
      {.names = {"--port", "-p"},
       .value = V::NonEmpty,
       .valueName = "PORT",
       .need = "a port: COMn or a device path",
       .help = "COMn (through the port map) or a device path (/dev/ttyUSB0);\n"
               "repeat it to run the operations on several phones at once\n"
               "(default: QNVDL_PORT, else the one USB serial port attached)",
       .apply = TakePort},
      {.names = {"--share-port"},
       .help = "use a port even though another program has it open;\n"
               "both then read the phone's answers, so that program\n"
               "must keep quiet (default: refused, naming the program)",
       .apply = SetSwitch<&CliOptions::sharePort>},
      {.names = {"--port-map"},
       .value = V::Text,
       .valueName = "COMn=DEV",
       .need = "COMn=DEVICE",
       .help = "map a COM name to a device; may be repeated; adds to the\n"
               "section \"Ports\" of the settings file",
       .apply = TakePortMap},
      {.names = {"--settings"},
       .value = V::NonEmpty,
       .valueName = "FILE",
       .need = "a file",
       .help = "settings file whose section \"Ports\" maps COM names\n"
               "(default: the window's file, qnvdl.INI in ~/.config,\n"
               "on Windows in %APPDATA%\\qnvdl)",
       .apply = SetText<&CliOptions::settingsPath>},
      {.names = {"--cable"},
       .value = V::Text,
       .valueName = "uart|usb",
       .need = "uart or usb",
       .help = "UART cable or the phone's USB port (default uart)",
       .apply = TakeCable},
      {.names = {"--speed", "-b"},
       .value = V::Text,
       .valueName = "115K|460K|921K",
       .need = "115K, 460K or 921K",
       .help = "line speed of the transfers (default: QNVDL_SPEED, else 115K)",
       .apply = TakeSpeed},
      {.names = {"--code-page"},
       .value = V::Text,
       .valueName = "CP",
       .need = "a code page, e.g. CP1252",
       .help = "code page of the names in content lists (default: the\n"
               "settings' ContentListCodePage, else CP1252)",
       .apply = TakeCodePage},
      {.names = {"--time-scale"},
       .value = V::Text,
       .valueName = "X",
       .need = "a number",
       .help = "multiply the phone's fixed pauses by X; for simulators\n"
               "only (default 1.0, the phone's real timing)",
       .apply = TakeTimeScale},
      ItemFileRow(),
      {.names = {"--include-calset"},
       .help = "the whole-phone jobs write the calibration set too",
       .apply = SetSwitch<&CliOptions::includeCalset>},
      {.names = {"--auto-all"},
       .help = "start runs the whole-phone job after connecting: image\n"
               "set (and calset), NAND erase, rsrc1, rsrc2, file system",
       .apply = SetSwitch<&CliOptions::autoAll>},
      {.names = {"--verify"},
       .help = "read every written item back and compare it with its\n"
               "file; a difference fails the item",
       .apply = SetSwitch<&CliOptions::verify>},
      {.names = {"--dry-run"},
       .help = "check the files, then print what each operation would\n"
               "write and the time it would take at the chosen cable and\n"
               "speed, without opening a port",
       .apply = SetSwitch<&CliOptions::dryRun>},
      {.names = {"--force"},
       .help = "write an image set even without its build information\n"
               "(a file that lacks it is refused otherwise)",
       .apply = SetSwitch<&CliOptions::force>},
      {.names = {"--yes", "-y"}, .apply = SetAnswer<&OptionTarget::yes>},
      {.names = {"--no"},
       .help = "answer every confirmation yes / no (default: ask on a\n"
               "terminal, otherwise no); several ports need one of them\n"
               "for erase, format and bootloader",
       .apply = SetAnswer<&OptionTarget::no>},
      {.names = {"--color", "--colour"},
       .value = V::Text,
       .valueName = "auto|always|never",
       .need = "auto, always or never",
       .help = "colour the log (default auto: only on a terminal, and\n"
               "not when NO_COLOR is set)",
       .apply = TakeColour},
      {.names = {"--no-progress"},
       .help = "no progress bar (it is drawn on standard error, and\n"
               "only when that is a terminal)",
       .apply = SetSwitch<&CliOptions::progress, false>},
      {.names = {"--log"},
       .value = V::NonEmpty,
       .valueName = "FILE",
       .need = "a file",
       .help = "also write the log and the message lines to FILE as plain\n"
               "text (no colours, no progress bar), a whole line at a\n"
               "time; FILE is replaced",
       .apply = SetText<&CliOptions::logPath>},
      {.names = {"--events"},
       .value = V::NonEmpty,
       .valueName = "FILE",
       .need = "a file, or - for standard output",
       .help = "write the run as events, one JSON object per line, to\n"
               "FILE (replaced); FILE - is standard output, and the log\n"
               "then goes to standard error",
       .apply = SetText<&CliOptions::eventsPath>},
      {.names = {"--debug"},
       .help = "developer trace lines on standard error",
       .apply = SetSwitch<&CliOptions::debug>},
      {.names = {"--trace"},
       .value = V::NonEmpty,
       .valueName = "FILE",
       .need = "a file",
       .help = "append every byte on the wire, each way, with its time\n"
               "and the frame names, to FILE (to send in with a report\n"
               "of a failing phone); the developer trace lines too",
       .apply = SetText<&CliOptions::tracePath>},
      {.names = {"--help", "-h"}, .help = "this text", .apply = SetSwitch<&CliOptions::help>},
      {.names = {"--version", "-V"},
       .help = "the program's version",
       .apply = SetSwitch<&CliOptions::version>},
  };
}

// Breaks `text` into lines of at most `width` characters between words.
std::string Wrapped(const std::string& text, size_t width) {
  // Breaks only at single spaces. A word longer than `width` still goes on a line alone, and two
  // spaces in a row make an empty word.
  std::string out;
  size_t lineLength = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // A break is only made when the line already has text, so the first word of each line is
    // always placed.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    // This steps over the space. After the last word `end` is text.size(), so `start` passes the
    // end and the loop stops.
    start = end + 1;
  }
  return out;
}

// The help of `download ITEM=FILE`: one line per item.
std::string DownloadItemHelp() {
  std::string help = "write one item; ITEM is one of";
  for (const CliItem& item : CliItems()) {
    std::string word = ItemWord(item.key);
    // Each word is padded to at least 16 characters and always gets a space after it: "nor@ADDR"
    // (8) becomes 16 wide. With the leading "  ", the item text starts at column 18.
    word.resize(std::max<size_t>(word.size() + 1, 16), ' ');
    std::string text = item.help;
    // Every line break inside an item's help gets 18 spaces after it, so a continuation line lines
    // up with the first line's text at column 18.
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1)) {
      text.insert(nl + 1, std::string(18, ' '));
    }
    help += "\n  " + word + text;
  }
  return help;
}

std::string DumpPresetHelp() {
  // The preset list is wrapped at 56 so that, placed at column 25 by AppendRow, the lines stay
  // within 81 columns.
  return Wrapped("the same for a preset area: nor " + Joined(PresetWords(DumpKind::Nor), ", ") +
                     "; nand " + Joined(PresetWords(DumpKind::Nand), ", "),
                 56);
}

// An operation of one word, or of fixed words that say everything.
template <OperationKind kind>
std::optional<std::string> Plain(OperationWords&, Operation* op) {
  // Fixes only the kind. No further arguments are consumed and op.words stays as ParseCommandLine
  // set it.
  op->kind = kind;
  return std::nullopt;
}

std::optional<std::string> ParseDownloadOrInfo(OperationWords& in, Operation* op) {
  op->kind = in.verb == "download" ? OperationKind::Download : OperationKind::Info;
  // These rows have no fixed word, so the index is still on the verb and the token is the argument
  // after it.
  if (*in.at + 1 >= in.args.size()) return "'" + in.verb + "' needs ITEM=FILE";
  const std::string& token = in.args[++*in.at];
  if (auto error = ParseItem(in.verb, token, op)) return error;
  // The verb is the folded one, and the token is kept as typed so the path shows as given.
  op->words = in.verb + " " + token;
  return std::nullopt;
}

std::optional<std::string> ParseWholePhone(OperationWords& in, Operation* op) {
  op->kind = OperationKind::DownloadAll;
  // in.word is the folded fixed word FindOperation matched, so it is exactly one of the row's
  // words.
  op->downloadChoice = WholePhoneChoice(in.word);
  return std::nullopt;
}

std::optional<std::string> ParseErase(OperationWords& in, Operation* op) {
  op->kind = OperationKind::Erase;
  // Only the erase row with the single words nand, bootloader or nor-hvz reaches here ("nand-area"
  // has its own parse function), so every other word means nor-hvz.
  op->erase = in.word == "nand"         ? EraseTarget::Nand
              : in.word == "bootloader" ? EraseTarget::Bootloader
                                        : EraseTarget::NorHvz;
  return std::nullopt;
}

std::optional<std::string> ParseFormat(OperationWords& in, Operation* op) {
  op->kind = OperationKind::Format;
  op->format = in.word == "hvz" ? FormatTarget::Hvz : FormatTarget::Rkd;
  return std::nullopt;
}

std::vector<OperationRow> MakeOperationRows() {
  // Rows without a parse function (the preset form of dump, pack-fs and ports) are help text only.
  // The parser skips them, so "ports" on this command line is an unknown operation.
  return {
      {.verbs = {"start", "connect"},
       .help = "catch the phone's boot code (switch the phone on when\n"
               "told) and put it into download mode",
       .parse = Plain<OperationKind::Start>,
       .needs = Needs::Port},
      {.verbs = {"download"},
       .args = "ITEM=FILE",
       .help = DownloadItemHelp(),
       .parse = ParseDownloadOrInfo},
      {.verbs = {"disconnect"},
       .help = "end the session with the phone",
       .parse = Plain<OperationKind::Disconnect>},
      {.verbs = {"dump"},
       .words = {"nor", "nand"},
       .args = "FROM TO FILE",
       .help = "read the flash area FROM..TO (hex, TO its last byte) into\n"
               "FILE; a folder gets the proposed name (nordump0x0_0x10000.dmp)",
       .parse = ParseDump},
      {.verbs = {"dump"},
       .words = {"nor", "nand"},
       .args = "PRESET FILE",
       .help = DumpPresetHelp()},
      {.verbs = {"info"},
       .args = "ITEM=FILE",
       .help = "show a file's build information (imgset) or its size\n"
               "and checksum (calset, rsrc1, rsrc2, hvz); no phone needed",
       .parse = ParseDownloadOrInfo,
       .needs = Needs::Nothing},
      {.verbs = {"download"},
       .words = {"all-nor"},
       .help = "image set, then the calibration set with --include-calset",
       .parse = ParseWholePhone},
      {.verbs = {"download"},
       .words = {"all-nand"},
       .help = "rsrc1, then the file system",
       .parse = ParseWholePhone},
      {.verbs = {"download"},
       .words = {"nor+nand"},
       .help = "image set (and calibration set), NAND erase, rsrc1 and\n"
               "the file system; the files come from --imgset, --calset,\n"
               "--rsrc1 and --fs",
       .parse = ParseWholePhone},
      {.verbs = {"erase"},
       .words = {"nand"},
       .help = "erase every NAND block (asks first)",
       .parse = ParseErase},
      {.verbs = {"erase"},
       .words = {"bootloader"},
       .help = "erase the NOR boot-loader area and restart the phone (asks)",
       .parse = ParseErase},
      {.verbs = {"erase"},
       .words = {"nor-hvz"},
       .help = "erase the NOR area at 0x1E90000 and restart the phone (asks)",
       .parse = ParseErase},
      {.verbs = {"erase"},
       .words = {"nand-area"},
       .args = "FROM TO",
       .help = "erase the NAND area FROM..TO (hex, TO its last byte)",
       .parse = ParseEraseNandArea},
      {.verbs = {"format"},
       .words = {"hvz", "rkd"},
       .help = "send the HVZ or RKD format setting (asks); the phone must\n"
               "be switched off and on afterwards",
       .parse = ParseFormat},
      {.verbs = {"bootloader"},
       .help = "download the phone's boot loader (asks)",
       .parse = Plain<OperationKind::Bootloader>},
      {.verbs = {"pack-fs"},
       .args = "FOLDER OUT.hvz [--version TEXT] [--release TEXT] [--code-page CP]",
       .help = "write OUT.hvz and OUT.cfg for 'download fs=' from a\n"
               "folder tree; a command of its own, no phone needed",
       .needs = Needs::Nothing,
       .commandOfItsOwn = true},
      {.verbs = {"ports"},
       .args = "[--json] [--settings FILE] [--port-map COMn=DEV]",
       .help = "list the serial devices present (USB adapters with\n"
               "their maker, product and /dev/serial/by-id name) and\n"
               "the COM names that reach them; a command of its own",
       .needs = Needs::Nothing,
       .commandOfItsOwn = true},
  };
}

const OptionRow* FindOption(const std::string& name) {
  // Names are compared exactly, without case folding. A pointer into the static table is returned,
  // which stays valid.
  for (const OptionRow& row : OptionRows()) {
    for (const std::string& n : row.names) {
      if (n == name) return &row;
    }
  }
  return nullptr;
}

// The verbs the parser takes, for the message about an unknown one.
std::vector<std::string> OperationVerbs() {
  std::vector<std::string> verbs;
  for (const OperationRow& row : OperationRows()) {
    if (row.parse == nullptr) continue;
    // Only each row's first verb is listed, and once per verb: "connect" and the repeated
    // "download" rows add nothing.
    if (std::find(verbs.begin(), verbs.end(), row.verbs.front()) == verbs.end()) {
      verbs.push_back(row.verbs.front());
    }
  }
  return verbs;
}

// The row for `verb`: the one whose fixed word comes next, else the one
// without fixed words. `next` is the folded word after the verb.
const OperationRow* FindOperation(const std::string& verb, const std::string& next,
                                  std::vector<std::string>* fixedWords) {
  // A row whose fixed word equals `next` wins at once. Otherwise the row for the verb with no
  // fixed words is returned, and the words that did not match are collected for the error message.
  // For example, "erase foo" has no row without fixed words, so it fails with the four erase words
  // listed.
  const OperationRow* plain = nullptr;
  for (const OperationRow& row : OperationRows()) {
    if (row.parse == nullptr) continue;
    if (std::find(row.verbs.begin(), row.verbs.end(), verb) == row.verbs.end()) continue;
    if (row.words.empty()) {
      plain = &row;
      continue;
    }
    for (const std::string& word : row.words) {
      if (word == next) return &row;
      fixedWords->push_back(word);
    }
  }
  return plain;
}

// Places the help text's lines at column 25, after the head when it fits.
void AppendRow(std::string* text, const std::string& head, const std::string& help) {
  constexpr size_t kHelpColumn = 25;
  std::string line = "  " + head;
  // A head of 23 or more characters would reach column 25, so it goes on a line of its own and the
  // help starts on the next line.
  if (line.size() + 1 > kHelpColumn) {
    *text += line + "\n";
    line.clear();
  }
  size_t start = 0;
  for (;;) {
    const size_t end = help.find('\n', start);
    // Pads with spaces to column 25. For lines after the first, `line` is empty, so the help text
    // lines stay aligned under each other.
    line.resize(kHelpColumn, ' ');
    *text += line + help.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    line.clear();
    start = end + 1;
  }
}

}  // namespace

std::span<const OptionRow> OptionRows() {
  // Built on the first call only, with initialisation the language makes thread-safe. FindOption
  // and ParseCommandLine keep pointers into it for the whole run.
  static const std::vector<OptionRow> kRows = MakeOptionRows();
  return kRows;
}

std::span<const OperationRow> OperationRows() {
  static const std::vector<OperationRow> kRows = MakeOperationRows();
  return kRows;
}

std::string OptionHead(const OptionRow& row) {
  std::string head = Joined(row.names, ", ");
  // A switch has no value name, so its head is just its names, for example "--verify".
  if (!row.valueName.empty()) head += " " + row.valueName;
  return head;
}

std::string OperationHead(const OperationRow& row) {
  std::string head = Joined(row.verbs, ", ");
  // Fixed words are joined with '|', so the dump row reads "dump nor|nand FROM TO FILE".
  if (!row.words.empty()) head += " " + Joined(row.words, "|");
  if (!row.args.empty()) head += " " + row.args;
  return head;
}

std::string StartRule() {
  std::vector<std::string> free;
  for (const OperationRow& row : OperationRows()) {
    // Collects the first verb of every Needs::Nothing row. With the table above the sentence reads
    // "every operation but info, pack-fs and ports needs a start before it."
    if (row.needs == Needs::Nothing) free.push_back(row.verbs.front());
  }
  return "every operation but " + Listed(free, " and ") + " needs a start before it.";
}

ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const CliEnvironment& environment) {
  ParseResult result;
  CliOptions& o = result.options;
  // Every error path returns a copy of `result` with ok false and the message, so the caller gets
  // the options parsed so far along with the error.
  auto fail = [&result](std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return result;
  };

  OptionTarget target{o};
  std::vector<Needs> needs;  // of each operation
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is not an option and falls through to the operation path. Only the current
    // argument is checked here, so a value taken at the next step may itself begin with '-', as in
    // "--events -".
    if (arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> inlineValue;
      const size_t eq = arg.find('=');
      // Only long options take "=VALUE". "-p=COM3" is looked up whole and fails as an unknown
      // option.
      if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
      const OptionRow* row = FindOption(name);
      if (row == nullptr) return fail("unknown option '" + arg + "'");
      std::string value;
      if (row->value == OptionValue::None) {
        if (inlineValue) return fail(name + " takes no value");
      } else if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value whatever it looks like, and the outer loop skips
        // it.
        value = args[++i];
      } else {
        return fail(name + " needs " + row->need);
      }
      // NonEmpty rows refuse "--log=" or an empty next argument. Text rows pass an empty value to
      // their apply function, which decides whether to accept it.
      if (row->value == OptionValue::NonEmpty && value.empty()) {
        return fail(name + " needs " + row->need);
      }
      if (auto error = row->apply(target, name, value)) return fail(*error);
      continue;
    }

    Operation op;
    op.words = arg;
    // The verb and the word after it are folded for matching. op.words keeps the argument as typed
    // until a parse function or the fixed word replaces it.
    const std::string verb = FoldCase(arg);
    const std::string next = i + 1 < args.size() ? FoldCase(args[i + 1]) : "";
    std::vector<std::string> fixedWords;
    const OperationRow* row = FindOperation(verb, next, &fixedWords);
    // No matching row and no fixed words to suggest means the verb itself is unknown. A known verb
    // with an unmatched fixed word gets the more specific message below.
    if (row == nullptr && fixedWords.empty()) {
      return fail("unknown operation '" + arg + "' (" + Joined(OperationVerbs(), ", ") + ")");
    }
    if (row == nullptr) {
      return fail("'" + verb + "' needs " + Listed(fixedWords, " or ") +
                  (i + 1 < args.size() ? ", not '" + next + "'" : ""));
    }
    // The parse function gets a pointer to the loop index, so the arguments it consumes are not
    // read again as operations.
    OperationWords in{args, &i, verb, ""};
    if (!row->words.empty()) {
      in.word = next;
      // Consumes the fixed word. op.words is the folded verb plus the word as typed.
      op.words = verb + " " + args[++i];
    }
    if (auto error = row->parse(in, &op)) return fail(*error);
    if (op.words.empty()) op.words = verb;  // start, disconnect, bootloader
    o.operations.push_back(std::move(op));
    // `needs` runs parallel to o.operations, so index n in one matches index n in the other for
    // the checks below.
    needs.push_back(row->needs);
  }

  // Checked after the whole line, so "--yes ... --no" is refused wherever the two appear.
  if (target.yes && target.no) return fail("--yes and --no exclude each other");
  if (target.yes) o.confirm = ConfirmAnswer::Yes;
  if (target.no) o.confirm = ConfirmAnswer::No;

  // --help and --version succeed even without operations, and skip the environment and order
  // checks.
  if (o.help || o.version) {
    result.ok = true;
    return result;
  }
  if (o.operations.empty()) return fail("no operation given (try --help)");

  // The environment's values where the line gives none.
  if (o.ports.empty() && !environment.port.empty()) {
    if (auto error = TakeEnvironmentPorts(target, environment.port)) return fail(*error);
  }
  if (!target.speedGiven && !environment.speed.empty()) {
    if (auto error = TakeSpeed(target, "QNVDL_SPEED", environment.speed)) return fail(*error);
  }

  bool started = false;
  for (size_t n = 0; n < o.operations.size(); ++n) {
    const Operation& op = o.operations[n];
    switch (needs[n]) {
      case Needs::Port:
        // Without any port and outside a dry run, the port is left to be chosen later: the one
        // attached USB serial port, per the help text.
        if (o.port.empty() && !o.dryRun) o.choosePort = true;
        break;
      case Needs::Start:
        // `started` is only set after this check, so an operation needing a start is refused
        // unless a start came earlier on the line.
        if (!started) return fail("'" + op.words + "' needs a 'start' before it");
        break;
      case Needs::Nothing:
        break;
    }
    if (op.kind == OperationKind::Start) started = true;
  }
  // These rules only apply with several ports, where every session would run the same operations
  // at once.
  if (o.ports.size() > 1) {
    for (const Operation& op : o.operations) {
      // One terminal cannot be asked about several phones at once.
      if (Asks(op) && o.confirm == ConfirmAnswer::Ask) {
        return fail("'" + op.words + "' asks first: with several ports give --yes or --no");
      }
      // Every phone would write the same file.
      if (op.kind == OperationKind::Dump) {
        return fail("'" + op.words + "' writes one file: dump one port at a time");
      }
    }
  }
  result.ok = true;
  return result;
}

bool Asks(const Operation& op) {
  // These three kinds are the ones whose help says "(asks)".
  return op.kind == OperationKind::Erase || op.kind == OperationKind::Format ||
         op.kind == OperationKind::Bootloader;
}

std::string VersionText() {
  return "qnvdl-cli " + std::string(kVersion) + " (QNV-QM48 Downloader)\n";
}

std::string UsageText() {
  // The operation and option sections are generated from the tables, so a new row shows in the
  // help without editing this text.
  std::string text = R"(Usage: qnvdl-cli [OPTIONS] OPERATION...

Runs the operations in order in one session with the phone, through the same
jobs as the operator window, and stops at the first one that does not succeed.

Operations:
)";
  for (const OperationRow& row : OperationRows()) AppendRow(&text, OperationHead(row), row.help);
  text += "  " + StartRule() + "\n\nOptions:\n";
  // A row with empty help adds its head followed by " / " and waits, so it ends up on the same
  // line as the next row's head and help.
  std::string sharedHead;  // rows that share the next row's text
  for (const OptionRow& row : OptionRows()) {
    sharedHead += OptionHead(row);
    if (row.help.empty()) {
      sharedHead += " / ";
      continue;
    }
    AppendRow(&text, sharedHead, row.help);
    sharedHead.clear();
  }
  text += R"(
Output: the log on standard output; message boxes as "CAPTION: text" lines on
standard error ("QNV-QM48 Downloader: text" for boxes without a caption).
An output that cannot be written any more (a closed pipe, a full disk, the
file-size limit) gives one warning on standard error and the job goes on to
its end. FILE of --log and --trace may be a regular file, a FIFO
that a program reads (one nobody reads is refused: status 4) or a character
device such as /dev/null; never a symbolic link of another user.

Files: every file the operations name is checked before any port is opened:
a readable regular file of a size its item takes, a typed start address
outside the protected blocks, every section of an image set or calset inside
the file and inside the NOR flash, the content list beside a file system
image. A refusal names the option and the file ("imgset=QM48XA.img: no such
file") and ends with status 4. An image set without its build information is
refused unless --force.

Which port: without --port the port is QNVDL_PORT's; without that either, it
is the one USB serial port attached (a USB serial adapter, or the phone's own
USB port; on-board ttyS ports never count), named on standard error. With none
or several attached nothing is done (status 2) and the ports found are listed.

Environment:
  QNVDL_PORT   the port when the line gives no --port; several ports
               separated by commas run on every one of them
  QNVDL_SPEED  the speed when the line gives no --speed

Several phones: with more than one --port the operations run on every port at
once, each port in a session of its own. Every log and message line starts
with its port as given ("COM3: ..."); on a terminal one progress line per port
is drawn. At the end a table gives each port's result (ok, failed, connect
failed, refused, cancelled), the bytes sent, the time and the failing step.
Ctrl-C cancels every session. A port given twice (or two names of one
device) is a usage error, and so is dump.

Exit status:
  0  every operation succeeded
  1  an operation failed on the phone or the link
  2  usage error: wrong command line, nothing was done
  3  start failed: the phone did not enter download mode
  4  the input checks refused a file or an address; the phone was not touched
  5  cancelled: interrupted, or a confirmation answered no
  A whole-phone job ends at its first failing step with status 1 (3 when
  start --auto-all could not connect); the log ends with that step's lines.
  With several ports the status is the worst of the ports' results, in this
  order: 1, then 3, then 5, then 4, then 0.

Example:
  qnvdl-cli --port /dev/pts/5 --cable uart --speed 921K \
      start download imgset=QM48XA.img download calset=calset.img disconnect
)";
  return text;
}

}  // namespace qnv::cli
