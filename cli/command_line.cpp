#include "cli/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/code_page.h"
#include "platform/text_format.h"

namespace qnv::cli {

namespace {

// Hexadecimal flash address as the window's address boxes take it: 1 to 8
// digits, "0x" optional.
std::optional<uint32_t> ParseHexAddress(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const int digit =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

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
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  if (!std::isfinite(value) || value <= 0.0 || value > 100.0) return std::nullopt;
  return value;
}

bool IsComName(std::string_view name) {
  return name.size() <= 6 && platform::ComPortNumber(name) >= 1;  // COM1 .. COM999
}

bool IsUsablePortName(std::string_view name) {
  return IsComName(name) || (name.find('/') != std::string_view::npos);
}

// COM names are compared without regard to case, as the port map does.
bool SamePortName(std::string_view a, std::string_view b) {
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
  if (!forDownload) return InfoWordOf(item);
  return ItemWord(item.key);
}

// The item words an operation takes, for its error message.
std::string ItemWords(bool forDownload) {
  std::string words;
  for (const DownloadItemInfo& item : DownloadItems()) {
    if (!forDownload && !HasInfo(item)) continue;
    if (!words.empty()) words += ", ";
    words += WordFor(item, forDownload);
  }
  return words;
}

// "ITEM=FILE" or "nor@ADDR=FILE" for the operation `verb`.
std::optional<std::string> ParseItem(std::string_view verb, std::string_view token, Operation* op) {
  const size_t eq = token.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return "'" + std::string(verb) + "' needs ITEM=FILE, got '" + std::string(token) + "'";
  }
  std::string itemWord = FoldCase(token.substr(0, eq));
  op->path = std::string(token.substr(eq + 1));
  if (op->path.empty())
    return "'" + std::string(verb) + " " + std::string(token) + "' names no file";

  std::string addressText;
  bool hasAddress = false;
  const size_t at = itemWord.find('@');
  if (at != std::string::npos) {
    addressText = itemWord.substr(at + 1);
    itemWord.resize(at);
    hasAddress = true;
  }
  const bool forDownload = verb == "download";
  const DownloadItemInfo* info = ItemByCommandWord(itemWord, !forDownload);
  if (info == nullptr) {
    return "unknown item '" + itemWord + "' for '" + std::string(verb) + "' (" +
           ItemWords(forDownload) + ")";
  }
  op->item = info->key;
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

// "nor|nand FROM TO FILE" or "nor|nand PRESET FILE" after "dump", from
// args[*i + 1] on; *i ends on the last word taken.
std::optional<std::string> ParseDump(const std::vector<std::string>& args, size_t* i,
                                     Operation* op) {
  auto next = [&](std::string* out) {
    if (*i + 1 >= args.size()) return false;
    *out = args[++*i];
    return true;
  };
  std::string flash;
  if (!next(&flash)) return std::string("'dump' needs nor or nand");
  flash = FoldCase(flash);
  if (flash != "nor" && flash != "nand") return "'dump' needs nor or nand, not '" + flash + "'";
  op->dumpKind = flash == "nor" ? DumpKind::Nor : DumpKind::Nand;
  std::string first;
  if (!next(&first)) return "'dump " + flash + "' needs FROM TO FILE or PRESET FILE";
  op->words = "dump " + flash + " " + first;
  const DumpPreset* preset = FindDumpPreset(op->dumpKind, first);
  if (preset != nullptr && preset->visible) {
    op->area.from = ParseHexText(preset->fromText);
    op->area.to = ParseHexText(preset->toText);
  } else {
    std::string second;
    const auto from = ParseHexAddress(first);
    if (!from) {
      std::string presets;
      for (const DumpPreset& p : DumpPresets(op->dumpKind)) {
        if (!p.visible) continue;
        presets += presets.empty() ? "" : ", ";
        presets += p.commandWord;
      }
      return "'" + first + "' is neither a hexadecimal address nor a " + flash + " preset (" +
             presets + ")";
    }
    if (!next(&second)) return "'" + op->words + "' needs TO and FILE";
    const auto to = ParseHexAddress(second);
    if (!to) return "bad TO address '" + second + "' (hexadecimal, the area's last byte)";
    op->area.from = *from;
    op->area.to = *to;
    op->words += " " + second;
  }
  if (!next(&op->path) || op->path.empty()) return "'" + op->words + "' needs a FILE or folder";
  op->words += " " + op->path;
  return std::nullopt;
}

// "nand-area FROM TO" after "erase"; *i ends on TO.
std::optional<std::string> ParseEraseNandArea(const std::vector<std::string>& args, size_t* i,
                                              Operation* op) {
  if (*i + 3 >= args.size()) return std::string("'erase nand-area' needs FROM and TO");
  const std::string& fromText = args[*i + 2];
  const std::string& toText = args[*i + 3];
  const auto from = ParseHexAddress(fromText);
  const auto to = ParseHexAddress(toText);
  if (!from || !to) {
    return "bad area '" + fromText + " " + toText + "' (hexadecimal FROM and TO, TO the last byte)";
  }
  op->dumpKind = DumpKind::Nand;
  op->area = {*from, *to, true};
  op->words = "erase nand-area " + fromText + " " + toText;
  *i += 3;
  return std::nullopt;
}

}  // namespace

std::string ItemWord(FileItem item) {
  const DownloadItemInfo& info = ItemInfo(item);
  return info.typedAddress ? std::string(info.commandWord) + "@ADDR" : info.commandWord;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  CliOptions& o = result.options;
  auto fail = [&result](std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return result;
  };

  bool yes = false;
  bool no = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> inlineValue;
      const size_t eq = arg.find('=');
      if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
      auto value = [&](std::string* out) -> bool {
        if (inlineValue) {
          *out = *inlineValue;
          return true;
        }
        if (i + 1 >= args.size()) return false;
        *out = args[++i];
        return true;
      };
      auto noValue = [&]() { return !inlineValue.has_value(); };
      std::string v;

      if (name == "--help" || name == "-h") {
        if (!noValue()) return fail(name + " takes no value");
        o.help = true;
      } else if (name == "--version" || name == "-V") {
        if (!noValue()) return fail(name + " takes no value");
        o.version = true;
      } else if (name == "--debug") {
        if (!noValue()) return fail(name + " takes no value");
        o.debug = true;
      } else if (name == "--yes" || name == "-y") {
        if (!noValue()) return fail(name + " takes no value");
        yes = true;
      } else if (name == "--no") {
        if (!noValue()) return fail(name + " takes no value");
        no = true;
      } else if (name == "--include-calset") {
        if (!noValue()) return fail(name + " takes no value");
        o.includeCalset = true;
      } else if (name == "--auto-all") {
        if (!noValue()) return fail(name + " takes no value");
        o.autoAll = true;
      } else if (const DownloadItemInfo* item = ItemByCommandOption(name)) {
        if (!value(&v) || v.empty()) return fail(name + " needs a file");
        o.itemFiles[item->key] = v;
      } else if (name == "--verify") {
        if (!noValue()) return fail(name + " takes no value");
        o.verify = true;
      } else if (name == "--no-progress") {
        if (!noValue()) return fail(name + " takes no value");
        o.progress = false;
      } else if (name == "--port") {
        if (!value(&v) || v.empty()) return fail("--port needs a port: COMn or a device path");
        if (!IsUsablePortName(v))
          return fail("--port '" + v + "' is neither COMn nor a device path");
        for (const std::string& given : o.ports) {
          if (SamePortName(given, v)) return fail("--port '" + v + "' is given twice");
        }
        if (o.port.empty()) o.port = v;
        o.ports.push_back(v);
      } else if (name == "--share-port") {
        if (!noValue()) return fail(name + " takes no value");
        o.sharePort = true;
      } else if (name == "--port-map") {
        if (!value(&v)) return fail("--port-map needs COMn=DEVICE");
        const size_t sep = v.find('=');
        if (sep == std::string::npos || !IsComName(v.substr(0, sep)) || sep + 1 == v.size()) {
          return fail("--port-map '" + v + "' is not COMn=DEVICE");
        }
        o.portMap[v.substr(0, sep)] = v.substr(sep + 1);
      } else if (name == "--log") {
        if (!value(&v) || v.empty()) return fail("--log needs a file");
        o.logPath = v;
      } else if (name == "--trace") {
        if (!value(&v) || v.empty()) return fail("--trace needs a file");
        o.tracePath = v;
      } else if (name == "--settings") {
        if (!value(&v) || v.empty()) return fail("--settings needs a file");
        o.settingsPath = v;
      } else if (name == "--cable") {
        if (!value(&v)) return fail("--cable needs uart or usb");
        const std::string c = FoldCase(v);
        if (c == "uart") {
          o.cable = Cable::Uart;
        } else if (c == "usb") {
          o.cable = Cable::Usb;
        } else {
          return fail("--cable must be uart or usb, not '" + v + "'");
        }
      } else if (name == "--speed") {
        if (!value(&v)) return fail("--speed needs 115K, 460K or 921K");
        const auto speed = ParseSpeed(v);
        if (!speed) return fail("--speed must be 115K, 460K or 921K, not '" + v + "'");
        o.speedIndex = *speed;
      } else if (name == "--time-scale") {
        if (!value(&v)) return fail("--time-scale needs a number");
        const auto scale = ParseTimeScale(v);
        if (!scale)
          return fail("--time-scale must be a number above 0 and at most 100, not '" + v + "'");
        o.timeScale = *scale;
      } else if (name == "--code-page") {
        if (!value(&v)) return fail("--code-page needs a code page, e.g. CP1252");
        if (!platform::IsKnownCodePage(v)) return fail("--code-page '" + v + "' is not known here");
        o.codePage = v;
      } else if (name == "--color" || name == "--colour") {
        if (!value(&v)) return fail(name + " needs auto, always or never");
        const std::string c = FoldCase(v);
        if (c == "auto") {
          o.colour = ColourMode::Auto;
        } else if (c == "always") {
          o.colour = ColourMode::Always;
        } else if (c == "never") {
          o.colour = ColourMode::Never;
        } else {
          return fail(name + " must be auto, always or never, not '" + v + "'");
        }
      } else {
        return fail("unknown option '" + arg + "'");
      }
      continue;
    }

    Operation op;
    const std::string verb = FoldCase(arg);
    op.words = arg;
    if (verb == "start" || verb == "connect") {
      op.kind = OperationKind::Start;
    } else if (verb == "disconnect") {
      op.kind = OperationKind::Disconnect;
    } else if (verb == "download" && i + 1 < args.size() &&
               WholePhoneChoice(FoldCase(args[i + 1])) >= 0) {
      op.kind = OperationKind::DownloadAll;
      op.downloadChoice = WholePhoneChoice(FoldCase(args[++i]));
      op.words = verb + " " + args[i];
    } else if (verb == "erase" && i + 1 < args.size() && FoldCase(args[i + 1]) == "nand-area") {
      op.kind = OperationKind::EraseNandArea;
      if (auto error = ParseEraseNandArea(args, &i, &op)) return fail(*error);
    } else if (verb == "erase") {
      op.kind = OperationKind::Erase;
      const std::string what = i + 1 < args.size() ? FoldCase(args[i + 1]) : "";
      if (what == "nand") {
        op.erase = EraseTarget::Nand;
      } else if (what == "bootloader") {
        op.erase = EraseTarget::Bootloader;
      } else if (what == "nor-hvz") {
        op.erase = EraseTarget::NorHvz;
      } else {
        return fail("'erase' needs nand, bootloader, nor-hvz or nand-area");
      }
      op.words = verb + " " + args[++i];
    } else if (verb == "format") {
      op.kind = OperationKind::Format;
      const std::string what = i + 1 < args.size() ? FoldCase(args[i + 1]) : "";
      if (what == "hvz") {
        op.format = FormatTarget::Hvz;
      } else if (what == "rkd") {
        op.format = FormatTarget::Rkd;
      } else {
        return fail("'format' needs hvz or rkd");
      }
      op.words = verb + " " + args[++i];
    } else if (verb == "bootloader") {
      op.kind = OperationKind::Bootloader;
    } else if (verb == "download" || verb == "info") {
      op.kind = verb == "download" ? OperationKind::Download : OperationKind::Info;
      if (i + 1 >= args.size()) return fail("'" + verb + "' needs ITEM=FILE");
      const std::string& token = args[++i];
      if (auto error = ParseItem(verb, token, &op)) return fail(*error);
      op.words = verb + " " + token;
    } else if (verb == "dump") {
      op.kind = OperationKind::Dump;
      if (auto error = ParseDump(args, &i, &op)) return fail(*error);
    } else {
      return fail("unknown operation '" + arg +
                  "' (start, download, disconnect, info, erase, format, bootloader, dump)");
    }
    o.operations.push_back(std::move(op));
  }

  if (yes && no) return fail("--yes and --no exclude each other");
  if (yes) o.confirm = ConfirmAnswer::Yes;
  if (no) o.confirm = ConfirmAnswer::No;

  if (o.help || o.version) {
    result.ok = true;
    return result;
  }
  if (o.operations.empty()) return fail("no operation given (try --help)");

  bool started = false;
  for (const Operation& op : o.operations) {
    switch (op.kind) {
      case OperationKind::Start:
        if (o.port.empty()) return fail("'" + op.words + "' needs --port");
        started = true;
        break;
      case OperationKind::Download:
      case OperationKind::Disconnect:
      case OperationKind::Erase:
      case OperationKind::Format:
      case OperationKind::Bootloader:
      case OperationKind::DownloadAll:
      case OperationKind::Dump:
      case OperationKind::EraseNandArea:
        if (!started) return fail("'" + op.words + "' needs a 'start' before it");
        break;
      case OperationKind::Info:
        break;
    }
  }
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
  return op.kind == OperationKind::Erase || op.kind == OperationKind::Format ||
         op.kind == OperationKind::Bootloader;
}

std::string VersionText() {
  return "qnvdl-cli 1.0.0 (QNV-QM48 Downloader)\n";
}

std::string UsageText() {
  return R"(Usage: qnvdl-cli [OPTIONS] OPERATION...

Runs the operations in order in one session with the phone, through the same
jobs as the operator window, and stops at the first one that does not succeed.

Operations:
  start                  connect: catch the phone's boot code (switch the phone
                         on when told) and put it into download mode
  download ITEM=FILE     write one item; ITEM is one of
                           imgset          image set (section image, NOR)
                           calset          calibration set (section image, NOR)
                           rsrc1, rsrc2    resource images (NAND 0x50000, 0xB10000)
                           fs              file system (.hvz) built file by file from
                                           its content list, the .cfg beside it
                           entire          entire-flash image (NAND, 44,470,272 bytes)
                           nor@ADDR        plain image at NOR address ADDR (hex)
                           nand@ADDR       plain image at NAND address ADDR (hex)
  disconnect             end the session with the phone
  dump nor|nand FROM TO FILE
                         read the flash area FROM..TO (hex, TO its last byte) into
                         FILE; a folder gets the proposed name (nordump0x0_0x10000.dmp)
  dump nor|nand PRESET FILE
                         the same for a preset area: nor bootloader, code-binary,
                         dsp-patch, sysparm-ind, sysparm-dep, wcdma-cal,
                         spinner-firmware; nand rsrc1, hvz-full
  erase nand-area FROM TO
                         erase the NAND area FROM..TO (hex, TO its last byte)
  info ITEM=FILE         show a file's build information (imgset) or its size
                         and checksum (calset, rsrc1, rsrc2, hvz); no phone needed
  download all-nor       image set, then the calibration set with --include-calset
  download all-nand      rsrc1, then the file system
  download nor+nand      image set (and calibration set), NAND erase, rsrc1 and
                         the file system; the files come from --imgset, --calset,
                         --rsrc1 and --fs
  erase nand             erase every NAND block (asks first)
  erase bootloader       erase the NOR boot-loader area and restart the phone (asks)
  erase nor-hvz          erase the NOR area at 0x1E90000 and restart the phone (asks)
  format hvz|rkd         send the HVZ or RKD format setting (asks); the phone must
                         be switched off and on afterwards
  bootloader             download the phone's boot loader (asks)
  every operation but info, pack-fs and ports needs a start before it.
  pack-fs FOLDER OUT.hvz [--version TEXT] [--release TEXT] [--code-page CP]
                         write OUT.hvz and OUT.cfg for 'download fs=' from a
                         folder tree; a command of its own, no phone needed
  ports [--json] [--settings FILE] [--port-map COMn=DEV]
                         list the serial devices present (USB adapters with
                         their maker, product and /dev/serial/by-id name) and
                         the COM names that reach them; a command of its own

Options:
  --port PORT            COMn (through the port map) or a device path (/dev/ttyUSB0);
                         repeat it to run the operations on several phones at once
  --share-port           use a port even though another program has it open;
                         both then read the phone's answers, so that program
                         must keep quiet (default: refused, naming the program)
  --port-map COMn=DEV    map a COM name to a device; may be repeated; adds to the
                         section "Ports" of the settings file
  --settings FILE        settings file whose section "Ports" maps COM names
                         (default: the window's file, qnvdl.INI in ~/.config)
  --cable uart|usb       UART cable or the phone's USB port (default uart)
  --speed 115K|460K|921K line speed of the transfers (default 115K)
  --code-page CP         code page of the names in content lists (default: the
                         settings' ContentListCodePage, else CP1252)
  --time-scale X         multiply the phone's fixed pauses by X; for simulators
                         only (default 1.0, the phone's real timing)
  --imgset, --calset, --rsrc1, --rsrc2, --fs FILE
                         the files of the whole-phone jobs (download all-nor,
                         all-nand, nor+nand and start --auto-all)
  --include-calset       the whole-phone jobs write the calibration set too
  --auto-all             start runs the whole-phone job after connecting: image
                         set (and calset), NAND erase, rsrc1, rsrc2, file system
  --verify               read every written item back and compare it with its
                         file; a difference fails the item
  --yes, -y / --no       answer every confirmation yes / no (default: ask on a
                         terminal, otherwise no); several ports need one of them
                         for erase, format and bootloader
  --color auto|always|never
                         colour the log (default auto: only on a terminal, and
                         not when NO_COLOR is set)
  --no-progress          no progress bar (it is drawn on standard error, and
                         only when that is a terminal)
  --log FILE             also write the log and the message lines to FILE as plain
                         text (no colours, no progress bar), a whole line at a
                         time; FILE is replaced
  --debug                developer trace lines on standard error
  --trace FILE           append every byte on the wire, each way, with its time
                         and the frame names, to FILE (to send in with a report
                         of a failing phone); the developer trace lines too
  --help, -h             this text
  --version, -V          the program's version

Output: the log on standard output; message boxes as "CAPTION: text" lines on
standard error ("QNV-QM48 Downloader: text" for boxes without a caption).
An output that cannot be written any more (a closed pipe, a full disk, the
file-size limit) gives one warning on standard error and the job goes on to
its end. FILE of --log and --trace may be a regular file, a FIFO
that a program reads (one nobody reads is refused: status 4) or a character
device such as /dev/null; never a symbolic link of another user.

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
}

}  // namespace qnv::cli
