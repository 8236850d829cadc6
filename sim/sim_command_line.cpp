/*
 * Turns qnvsim's arguments into a SimCommandLine. ParseSimCommandLine walks the arguments and
 * looks each one up in a table of Option entries that is built once. An option that takes a value
 * consumes the next argument, and each apply function writes into the command and returns error
 * text. The first error stops parsing. After the loop, rules that span several options are
 * checked, so the order in which they are given does not matter for those rules.
 */
#include "sim/sim_command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace qnv::sim {

namespace {

// Lists the same option names as the table in Options(), but the text is not generated from that
// table, so a new option has to be added in both places.
const char kUsage[] =
    "Usage: qnvsim [options]\n"
    "The QNV-QM48 phone on a pseudo-terminal. Prints the port's device path; point\n"
    "the downloader at it (or at --link PATH) and run any job. Stops on Ctrl-C or\n"
    "SIGTERM, saving --state and --export; SIGUSR1 switches the phone off and on.\n"
    "\n"
    "Port and phone:\n"
    "  --link PATH            keep a symbolic link to the port at PATH (port map\n"
    "                         entry COM3=PATH); follows the port when it is re-made\n"
    "  --usb                  the phone's USB port: appears --usb-delay after power-on,\n"
    "                         goes away on reboot; only the USB flash loader is taken\n"
    "  --power-on WHEN        'open' (default): switched on when the tool opens the\n"
    "                         port for the boot handshake (restarted if running);\n"
    "                         over USB at start. 'start': at start. A number: that\n"
    "                         many ms after start\n"
    "  --boot-window MS       boot signal 0xA5 is sent this long (default 5000)\n"
    "  --usb-delay MS         USB port appears this long after power-on (default 1500)\n"
    "  --program-block BYTES  block size asked for when programming (default 0x20000)\n"
    "  --read-block BYTES     block size of a read-back (default 0x10000)\n"
    "  --nor-id BYTE          NOR flash-type answer (default 0x10)\n"
    "  --nand-id BYTE         NAND flash-type answer (default 0x55)\n"
    "  --pacing               send and take bytes at the phone's line speed (10\n"
    "                         bits a byte, 11 with even parity) instead of as fast\n"
    "                         as possible\n"
    "  --read-ahead BYTES     take up to BYTES of the tool's bytes at once into the\n"
    "                         phone's receive queue, as a UART driver does, and\n"
    "                         process them at the line's speed (implies --pacing)\n"
    "  --strict-line          drop bytes the tool sends at another speed than the\n"
    "                         phone's (they are always logged)\n"
    "  --read-delay MS        take the tool's bytes MS late, as behind an adapter that\n"
    "                         holds them; a purge of the tool's output drops what\n"
    "                         is held\n"
    "  --time-scale X         multiply the phone's fixed pauses (boot window, signal\n"
    "                         period, USB and power-on delays) by X (default 1);\n"
    "                         the line speed is never scaled\n"
    "\n"
    "Keeping and showing what happened:\n"
    "  --state DIR            keep NOR, NAND, spare area, date and file system in DIR\n"
    "                         between runs\n"
    "  --export DIR           write the phone's file system as a folder tree to DIR\n"
    "                         (after every unmount and at exit)\n"
    "  --wire-log FILE        every byte each way with a time stamp, and decoded\n"
    "                         events, one per line: '<seconds> <kind> <text>'\n"
    "  --quiet                do not print events on standard output\n"
    "\n"
    "Sample files, for trying the downloader without real images:\n"
    "  --make-samples DIR     write imgset.img, calset.img, rsrc1.rc1, rsrc2.rc2,\n"
    "                         manual_nor.img, manual_nand.img, samples.txt (where\n"
    "                         each run of bytes lands in the flash), the folder\n"
    "                         fs_tree and its file-system image pair fs.hvz and\n"
    "                         fs.cfg into DIR, then stop (no phone is started)\n"
    "  --with-entire          with --make-samples: also entire_flash.dmp, an image\n"
    "                         of 329 NAND blocks with their spare bytes (44,470,272\n"
    "                         bytes)\n"
    "\n"
    "Faults (deterministic, combinable; blocks count from 0 in one transfer, each\n"
    "block fault fires once):\n"
    "  --resend-at K          answer FP_Resend for block K\n"
    "  --wrong-echo-at K      echo a wrong checksum for NAND block K\n"
    "  --fail-at K            answer FP_Failed for block K\n"
    "  --addr-wrong           refuse programs and read-backs with FP_AddrWrong\n"
    "  --too-large            refuse programs and read-backs with FP_ImageTooLarge\n"
    "  --unknown-flash-id     answer flash-type queries with an unknown byte\n"
    "  --silence-after N      fall silent once N bytes came in\n"
    "  --hang-up-after N      the port disappears once N bytes came in\n"
    "  --noise N              N noise bytes before the boot signal\n"
    "  --noise-only           noise bytes and then silence instead of the boot signal\n"
    "  --oversize-block BYTES ask for blocks of this size (larger than any buffer)\n"
    "  --wrong-speed-answer   answer the speed stage with a wrong byte\n"
    "  --flip-after-write N   once a program transfer wrote more than N bytes, the\n"
    "                         byte N bytes from its start reads back inverted\n"
    "  --help                 this text\n";

// strtoll with base 0 accepts decimal, 0x hex and a leading-0 octal form: "0x20000" gives 131072
// and "010" gives 8. "12k" fails because end is not at the terminator. An overflow sets errno, and
// an empty text is refused explicitly. The bounds are inclusive.
std::optional<long long> Number(const std::string& text, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || text.empty() || *end != '\0' || v < low || v > high) return std::nullopt;
  return v;
}

// One option: a flag takes no value; the others get the text after it and
// return an error text, "" when it was taken.
struct Option {
  // Tells the parser whether to consume the next argument as this option's value.
  bool takesValue;
  // Gets the whole SimCommandLine, so an option can set fields outside SimOptions, such as
  // timeScale or quiet.
  std::function<std::string(SimCommandLine&, const std::string& value)> apply;
};

// An option whose value is a whole number in [low, high], stored by `store`.
template <typename Store>
Option NumberOption(const std::string& name, long long low, long long high, Store store) {
  // Captures the name by copy for the error text: "--nor-id 300" gives "bad value for --nor-id:
  // 300", and nothing is stored.
  return {true, [name, low, high, store](SimCommandLine& c, const std::string& value) {
            const std::optional<long long> v = Number(value, low, high);
            if (!v) return "bad value for " + name + ": " + value;
            store(c.options, *v);
            return std::string();
          }};
}

// A pointer to a SimOptions string member. Any text is taken, including an empty one.
Option TextOption(std::string SimOptions::*field) {
  return {true, [field](SimCommandLine& c, const std::string& value) {
            c.options.*field = value;
            return std::string();
          }};
}

// Ignores the value argument, which the parser leaves empty for flags.
Option FlagOption(std::function<void(SimCommandLine&)> set) {
  return {false, [set](SimCommandLine& c, const std::string&) {
            set(c);
            return std::string();
          }};
}

const std::map<std::string, Option>& Options() {
  // A function-local static, built on the first call and shared by every later call. C++ makes
  // that first initialisation run exactly once.
  static const std::map<std::string, Option> options = {
      {"--link", TextOption(&SimOptions::linkPath)},
      {"--usb", FlagOption([](SimCommandLine& c) { c.options.cable = Cable::Usb; })},
      {"--power-on",
       {true,
        [](SimCommandLine& c, const std::string& value) {
          // Exactly "open" or "start"; anything else must be a number.
          if (value == "open") {
            c.options.powerOn = PowerOn::OnOpen;
          } else if (value == "start") {
            c.options.powerOn = PowerOn::AtStart;
          } else if (const auto ms = Number(value, 0, (1LL << 31) - 1)) {
            c.options.powerOn = PowerOn::AtStart;
            c.options.powerOnDelayMs = static_cast<uint32_t>(*ms);
          } else {
            return "bad value for --power-on: " + value;
          }
          return std::string();
        }}},
      {"--boot-window",
       NumberOption("--boot-window", 1, 1LL << 31,
                    [](SimOptions& o, long long v) { o.bootWindowMs = static_cast<uint32_t>(v); })},
      {"--usb-delay",
       NumberOption("--usb-delay", 0, 1LL << 31,
                    [](SimOptions& o, long long v) { o.usbAppearMs = static_cast<uint32_t>(v); })},
      {"--program-block", NumberOption("--program-block", 1, 1LL << 26,
                                       [](SimOptions& o, long long v) {
                                         o.programBlockSize = static_cast<uint32_t>(v);
                                       })},
      {"--read-block", NumberOption("--read-block", 1, 1LL << 26,
                                    [](SimOptions& o, long long v) {
                                      o.readBlockSize = static_cast<uint32_t>(v);
                                    })},
      {"--nor-id",
       NumberOption("--nor-id", 0, 255,
                    [](SimOptions& o, long long v) { o.norFlashId = static_cast<uint8_t>(v); })},
      {"--nand-id",
       NumberOption("--nand-id", 0, 255,
                    [](SimOptions& o, long long v) { o.nandFlashId = static_cast<uint8_t>(v); })},
      {"--pacing", FlagOption([](SimCommandLine& c) { c.options.pacing = true; })},
      {"--read-ahead", NumberOption("--read-ahead", 1, 1LL << 24,
                                    [](SimOptions& o, long long v) {
                                      o.readAheadBytes = static_cast<uint32_t>(v);
                                      // Turns pacing on as well. Since --pacing can only set it to
                                      // true, the order of the two options makes no difference.
                                      o.pacing = true;
                                    })},
      {"--strict-line", FlagOption([](SimCommandLine& c) { c.options.strictLine = true; })},
      {"--read-delay",
       NumberOption("--read-delay", 0, 60000,
                    [](SimOptions& o, long long v) { o.readDelayMs = static_cast<uint32_t>(v); })},
      {"--time-scale",
       {true,
        [](SimCommandLine& c, const std::string& value) {
          char* end = nullptr;
          const double scale = std::strtod(value.c_str(), &end);
          // Refuses trailing text, infinities, NaN, zero and negative values: "0.5" is taken,
          // while "0", "-1" and "2x" are not.
          if (value.empty() || *end != '\0' || !std::isfinite(scale) || !(scale > 0)) {
            return "bad value for --time-scale: " + value;
          }
          // Stored on the command rather than in SimOptions, because main applies the time scale
          // to the platform clock itself.
          c.timeScale = scale;
          return std::string();
        }}},
      {"--state", TextOption(&SimOptions::stateDir)},
      {"--export", TextOption(&SimOptions::exportDir)},
      {"--wire-log", TextOption(&SimOptions::wireLogPath)},
      {"--quiet", FlagOption([](SimCommandLine& c) { c.quiet = true; })},
      {"--make-samples",
       {true,
        [](SimCommandLine& c, const std::string& value) {
          // Unlike TextOption, this one refuses an empty folder.
          if (value.empty()) return std::string("--make-samples needs a folder");
          c.makeSamplesDir = value;
          return std::string();
        }}},
      {"--with-entire", FlagOption([](SimCommandLine& c) { c.samplesWithEntireFlash = true; })},
      {"--resend-at", NumberOption("--resend-at", 0, 1 << 30,
                                   [](SimOptions& o, long long v) {
                                     o.faults.resendAtBlock = static_cast<int>(v);
                                   })},
      {"--wrong-echo-at", NumberOption("--wrong-echo-at", 0, 1 << 30,
                                       [](SimOptions& o, long long v) {
                                         o.faults.wrongEchoAtBlock = static_cast<int>(v);
                                       })},
      {"--flip-after-write",
       NumberOption("--flip-after-write", 0, 1LL << 32,
                    [](SimOptions& o, long long v) { o.faults.flipAfterWrite = v; })},
      {"--fail-at", NumberOption("--fail-at", 0, 1 << 30,
                                 [](SimOptions& o, long long v) {
                                   o.faults.failAtBlock = static_cast<int>(v);
                                 })},
      {"--addr-wrong", FlagOption([](SimCommandLine& c) { c.options.faults.addrWrong = true; })},
      {"--too-large", FlagOption([](SimCommandLine& c) { c.options.faults.imageTooLarge = true; })},
      {"--unknown-flash-id",
       FlagOption([](SimCommandLine& c) { c.options.faults.unknownFlashId = true; })},
      {"--silence-after",
       NumberOption("--silence-after", 0, 1LL << 40,
                    [](SimOptions& o, long long v) { o.faults.silenceAfterBytes = v; })},
      {"--hang-up-after",
       NumberOption("--hang-up-after", 0, 1LL << 40,
                    [](SimOptions& o, long long v) { o.faults.hangUpAfterBytes = v; })},
      {"--noise",
       NumberOption("--noise", 0, 1 << 20,
                    [](SimOptions& o, long long v) { o.faults.noiseBytes = static_cast<int>(v); })},
      {"--noise-only", FlagOption([](SimCommandLine& c) {
         c.options.faults.noiseOnly = true;
         // Gives 8 noise bytes only when none are set yet. "--noise 3 --noise-only" keeps 3, and
         // "--noise-only --noise 3" also ends at 3 because the later option overwrites.
         // "--noise-only --noise 0" leaves 0.
         if (c.options.faults.noiseBytes == 0) c.options.faults.noiseBytes = 8;
       })},
      {"--oversize-block", NumberOption("--oversize-block", 1, 0xFFFFFFFFLL,
                                        [](SimOptions& o, long long v) {
                                          // The full uint32_t range is allowed, so the cast loses
                                          // nothing.
                                          o.faults.oversizeBlock = static_cast<uint32_t>(v);
                                        })},
      {"--wrong-speed-answer",
       FlagOption([](SimCommandLine& c) { c.options.faults.wrongSpeedStageAnswer = true; })},
  };
  return options;
}

}  // namespace

SimParseResult ParseSimCommandLine(const std::vector<std::string>& args) {
  SimParseResult result;
  // Kept only so the error for mixing options with --make-samples can name the offending option.
  std::string phoneOption;  // the first option for the phone, not the samples
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins over any later argument but not over an earlier bad one. "--help --bogus" shows
    // the help, while "--bogus --help" reports the unknown option.
    if (arg == "--help" || arg == "-h") {
      result.command.help = true;
      result.ok = true;
      return result;
    }
    const auto found = Options().find(arg);
    if (found == Options().end()) {
      result.error = "unknown option " + arg + " (see --help)";
      return result;
    }
    const Option& option = found->second;
    // The two sample options are the only ones allowed with --make-samples; the first other option
    // seen is remembered.
    if (arg != "--make-samples" && arg != "--with-entire" && phoneOption.empty()) {
      phoneOption = arg;
    }
    std::string value;
    if (option.takesValue) {
      // An option that needs a value but comes last is an error.
      if (i + 1 >= args.size()) {
        result.error = arg + " needs a value";
        return result;
      }
      // The value is taken verbatim even if it looks like an option: "--link --usb" makes the link
      // path "--usb".
      value = args[++i];
    }
    // An empty text means the option was taken. Otherwise the message is returned as it stands,
    // with ok still false.
    result.error = option.apply(result.command, value);
    if (!result.error.empty()) return result;
  }
  const SimCommandLine& command = result.command;
  // These checks come after the loop, so "--with-entire --make-samples DIR" is accepted in either
  // order.
  if (command.samplesWithEntireFlash && command.makeSamplesDir.empty()) {
    result.error = "--with-entire needs --make-samples";
    return result;
  }
  // --make-samples starts no phone, so any phone option alongside it is refused, and the error
  // names the first one seen.
  if (!command.makeSamplesDir.empty() && !phoneOption.empty()) {
    result.error = "--make-samples starts no phone: " + phoneOption + " does not go with it";
    return result;
  }
  result.ok = true;
  return result;
}

// Returns a new string copied from the static text on each call.
std::string SimUsageText() {
  return kUsage;
}

}  // namespace qnv::sim
