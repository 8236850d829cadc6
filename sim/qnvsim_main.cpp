// qnvsim: the phone on a pseudo-terminal, for the downloader without a phone.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "sim/simulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_powerCycle = 0;

void OnStop(int) {
  g_stop = 1;
}
void OnPowerCycle(int) {
  g_powerCycle = 1;
}

const char kHelp[] =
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
    "  --pacing               send at the phone's line speed (10 bits a byte, 11\n"
    "                         with even parity) instead of as fast as possible\n"
    "  --strict-line          drop bytes the tool sends at another speed than the\n"
    "                         phone's (they are always logged)\n"
    "  --time-scale X         multiply the phone's delays by X (default 1)\n"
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
    "  --help                 this text\n";

bool Number(const char* text, long long* value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using qnv::sim::SimOptions;
  SimOptions options;
  double timeScale = 1.0;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qnvsim: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      *out = argv[++i];
    };
    auto number = [&](long long low, long long high) {
      const char* text;
      value(&text);
      long long v = 0;
      if (!Number(text, &v) || v < low || v > high) {
        std::fprintf(stderr, "qnvsim: bad value for %s: %s\n", arg.c_str(), text);
        std::exit(2);
      }
      return v;
    };
    const char* text = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--link") {
      value(&text);
      options.linkPath = text;
    } else if (arg == "--usb") {
      options.cable = qnv::sim::Cable::Usb;
    } else if (arg == "--power-on") {
      value(&text);
      long long ms = 0;
      if (std::strcmp(text, "open") == 0) {
        options.powerOn = qnv::sim::PowerOn::OnOpen;
      } else if (std::strcmp(text, "start") == 0) {
        options.powerOn = qnv::sim::PowerOn::AtStart;
      } else if (Number(text, &ms) && ms >= 0 && ms < (1LL << 31)) {
        options.powerOn = qnv::sim::PowerOn::AtStart;
        options.powerOnDelayMs = static_cast<uint32_t>(ms);
      } else {
        std::fprintf(stderr, "qnvsim: bad value for --power-on: %s\n", text);
        return 2;
      }
    } else if (arg == "--boot-window") {
      options.bootWindowMs = static_cast<uint32_t>(number(1, 1LL << 31));
    } else if (arg == "--usb-delay") {
      options.usbAppearMs = static_cast<uint32_t>(number(0, 1LL << 31));
    } else if (arg == "--program-block") {
      options.programBlockSize = static_cast<uint32_t>(number(1, 1LL << 26));
    } else if (arg == "--read-block") {
      options.readBlockSize = static_cast<uint32_t>(number(1, 1LL << 26));
    } else if (arg == "--nor-id") {
      options.norFlashId = static_cast<uint8_t>(number(0, 255));
    } else if (arg == "--nand-id") {
      options.nandFlashId = static_cast<uint8_t>(number(0, 255));
    } else if (arg == "--pacing") {
      options.pacing = true;
    } else if (arg == "--strict-line") {
      options.strictLine = true;
    } else if (arg == "--time-scale") {
      value(&text);
      char* end = nullptr;
      timeScale = std::strtod(text, &end);
      if (end == text || *end != '\0' || !(timeScale > 0)) {
        std::fprintf(stderr, "qnvsim: bad value for --time-scale: %s\n", text);
        return 2;
      }
    } else if (arg == "--state") {
      value(&text);
      options.stateDir = text;
    } else if (arg == "--export") {
      value(&text);
      options.exportDir = text;
    } else if (arg == "--wire-log") {
      value(&text);
      options.wireLogPath = text;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--resend-at") {
      options.faults.resendAtBlock = static_cast<int>(number(0, 1 << 30));
    } else if (arg == "--wrong-echo-at") {
      options.faults.wrongEchoAtBlock = static_cast<int>(number(0, 1 << 30));
    } else if (arg == "--fail-at") {
      options.faults.failAtBlock = static_cast<int>(number(0, 1 << 30));
    } else if (arg == "--addr-wrong") {
      options.faults.addrWrong = true;
    } else if (arg == "--too-large") {
      options.faults.imageTooLarge = true;
    } else if (arg == "--unknown-flash-id") {
      options.faults.unknownFlashId = true;
    } else if (arg == "--silence-after") {
      options.faults.silenceAfterBytes = number(0, 1LL << 40);
    } else if (arg == "--hang-up-after") {
      options.faults.hangUpAfterBytes = number(0, 1LL << 40);
    } else if (arg == "--noise") {
      options.faults.noiseBytes = static_cast<int>(number(0, 1 << 20));
    } else if (arg == "--noise-only") {
      options.faults.noiseOnly = true;
      if (options.faults.noiseBytes == 0) options.faults.noiseBytes = 8;
    } else if (arg == "--oversize-block") {
      options.faults.oversizeBlock = static_cast<uint32_t>(number(1, 0xFFFFFFFFLL));
    } else if (arg == "--wrong-speed-answer") {
      options.faults.wrongSpeedStageAnswer = true;
    } else {
      std::fprintf(stderr, "qnvsim: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }

  qnv::platform::SetTimeScale(timeScale);
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGUSR1, OnPowerCycle);
  std::signal(SIGPIPE, SIG_IGN);

  qnv::sim::Simulator simulator(options);
  simulator.Log().SetKeepBytes(false);
  std::string error;
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "qnvsim: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "qnvsim: %s phone, power-on %s\n", options.cable == qnv::sim::Cable::Usb ? "USB" : "UART",
      options.powerOn == qnv::sim::PowerOn::OnOpen ? "when the port is opened for the handshake"
                                                   : "at start");
  std::fflush(stdout);
  std::string shownPath = "-";
  size_t shown = 0;
  while (!g_stop) {
    if (g_powerCycle) {
      g_powerCycle = 0;
      simulator.PowerCycle();
    }
    const std::string path = simulator.SlavePath();
    if (path != shownPath) {
      shownPath = path;
      if (path.empty()) {
        std::printf("qnvsim: port absent\n");
      } else if (options.linkPath.empty()) {
        std::printf("qnvsim: port %s\n", path.c_str());
      } else {
        std::printf("qnvsim: port %s (link %s)\n", path.c_str(), options.linkPath.c_str());
      }
      std::fflush(stdout);
    }
    if (!quiet) {
      const std::vector<qnv::sim::SimEvent> events = simulator.Log().Events();
      for (; shown < events.size(); ++shown)
        std::printf("%s\n", qnv::sim::FormatEvent(events[shown]).c_str());
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  simulator.Stop();
  std::printf("qnvsim: stopped\n");
  return 0;
}
