// qnvdl-cli: the operator's buttons for scripts and factory lines.
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console_view.h"
#include "cli/event_stream.h"
#include "cli/exit_codes.h"
#include "cli/pack_fs_command.h"
#include "cli/plain_log.h"
#include "cli/port_choice.h"
#include "cli/ports_command.h"
#include "cli/settings_file.h"
#include "cli/standard_outputs.h"
#include "cli/station.h"
#include "link/wire_names.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_trace.h"
#include "platform/output_sink.h"
#include "platform/port_names.h"
#include "platform/profile.h"
#include "platform/serial_port.h"
#include "platform/wire_trace.h"

namespace {

using namespace qnv;

int UsageError(const std::string& message) {
  std::cerr << "qnvdl-cli: " << message << "\nTry 'qnvdl-cli --help'.\n";
  return cli::EXIT_USAGE;
}

// Section "Ports" of the settings file first, the command line's map over it.
bool LoadPortMap(const cli::CliOptions& options, const cli::SettingsFile& settings,
                 std::string* error) {
  if (settings.givenButMissing) {
    *error = "settings file '" + options.settingsPath + "' not found";
    return false;
  }
  platform::SetPortMap(cli::MergedPortMap(settings, options.portMap));
  return true;
}

// The content lists' code page stored in the settings file ([QuokkaDL]
// ContentListCodePage), "" when none is stored.
std::string StoredCodePage(const cli::SettingsFile& settings) {
  if (settings.path.empty()) return "";
  return platform::Profile(settings.path).GetString("QuokkaDL", "ContentListCodePage", "");
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Where the port discovery looks; tests set QNVDL_DISCOVERY_ROOT to a tree of
// their own (sys/, dev/ below it).
platform::DiscoveryRoots DiscoveryRoots() {
  return cli::DiscoveryRootsUnder(std::getenv("QNVDL_DISCOVERY_ROOT"));
}

// The trace ends before the outputs its warnings go to.
struct TraceEnd {
  ~TraceEnd() { platform::StopWireTrace(); }
};

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe or a full disk under an output loses that output, never
  // the phone's job; only the operator's Ctrl-C stops a flash.
  platform::KeepGoingWhenOutputsFail();
  cli::StandardOutputs outputs;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "pack-fs") {
    return cli::RunPackFsCommand({args.begin() + 1, args.end()},
                                 StoredCodePage(cli::FindSettingsFile("", std::cerr)), std::cout,
                                 std::cerr);
  }
  if (!args.empty() && args[0] == "ports") {
    return cli::RunPortsCommand({args.begin() + 1, args.end()}, std::cout, std::cerr,
                                DiscoveryRoots());
  }
  cli::ParseResult parsed =
      cli::ParseCommandLine(args, {Environment("QNVDL_PORT"), Environment("QNVDL_SPEED")});
  if (!parsed.ok) return UsageError(parsed.error);
  const cli::SettingsFile settingsFile =
      cli::FindSettingsFile(parsed.options.settingsPath, std::cerr);
  if (parsed.options.codePage.empty()) parsed.options.codePage = StoredCodePage(settingsFile);
  cli::CliOptions& options = parsed.options;
  if (options.help) {
    std::cout << cli::UsageText();
    return cli::EXIT_OK;
  }
  if (options.version) {
    std::cout << cli::VersionText();
    return cli::EXIT_OK;
  }

  std::string error;
  if (!LoadPortMap(options, settingsFile, &error)) return UsageError(error);
  // No port given: the one attached, said on standard error (and in the log
  // file), or nothing is done.
  std::string portChosen;
  if (options.choosePort) {
    const cli::PortChoice choice =
        cli::ChooseAttachedPort(platform::CurrentPortMap(), DiscoveryRoots());
    if (choice.port.empty()) return UsageError(choice.message);
    options.port = choice.port;
    options.ports = {choice.port};
    portChosen = "qnvdl-cli: " + choice.message + "\n";
    std::cerr << portChosen;
  }
  if (!cli::CheckDistinctDevices(options.ports, &error)) return UsageError(error);
  // A FIFO that nobody reads is refused at once, as an image file in its
  // place is; a path that cannot take the output is a usage error.
  cli::PlainLog plainLog(outputs.WarnerFor("the log file"));
  if (!options.logPath.empty()) {
    switch (plainLog.Open(options.logPath, &error)) {
      case platform::OutputOpenResult::Opened:
        break;
      case platform::OutputOpenResult::NoReader:
        std::cerr << "qnvdl-cli: " << error << "\n";
        return cli::EXIT_CHECK_REFUSED;
      case platform::OutputOpenResult::Failed:
        return UsageError(error);
    }
    if (!portChosen.empty()) plainLog.WriteLines(portChosen);
  }
  platform::SetTimeScale(options.timeScale);
  platform::SetDebugTraceEnabled(options.debug);
  TraceEnd traceEnd;
  if (!options.tracePath.empty()) {
    auto trace = std::make_unique<platform::OutputSink>(outputs.WarnerFor("the trace file"));
    const platform::OutputOpenResult opened =
        trace->Open(options.tracePath, platform::OutputMode::Append, &error);
    if (opened != platform::OutputOpenResult::Opened) {
      std::cerr << "qnvdl-cli: cannot write the trace " << error << "\n";
      return opened == platform::OutputOpenResult::NoReader ? cli::EXIT_CHECK_REFUSED
                                                            : cli::EXIT_USAGE;
    }
    StartNamedWireTrace(std::move(trace));
  }

  // The events' stream, opened before the phone is touched, as the log is.
  cli::EventStream events(outputs.WarnerFor("the events"));
  if (!options.eventsPath.empty()) {
    const platform::OutputOpenResult opened = events.Open(options.eventsPath, &error);
    if (opened != platform::OutputOpenResult::Opened) {
      std::cerr << "qnvdl-cli: cannot write the events " << error << "\n";
      return opened == platform::OutputOpenResult::NoReader ? cli::EXIT_CHECK_REFUSED
                                                            : cli::EXIT_USAGE;
    }
  }

  // With the events on standard output the log goes to standard error.
  const bool eventsOnOut = options.eventsPath == "-";
  const bool outTerminal =
      platform::IsTerminal(eventsOnOut ? platform::StdStream::Err : platform::StdStream::Out);
  const bool errTerminal = platform::IsTerminal(platform::StdStream::Err);
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::string(term) == "dumb";
  // A console that takes no escape codes (an old Windows console) gets
  // neither colour nor the lines that redraw themselves.
  const platform::StdStream logStream =
      eventsOnOut ? platform::StdStream::Err : platform::StdStream::Out;
  const bool errTakesEscapes = platform::ConsoleTakesColour(platform::StdStream::Err);
  cli::ConsoleSettings settings;
  settings.colour = cli::ColourWanted(options.colour, outTerminal, std::getenv("NO_COLOR"), term) &&
                    platform::ConsoleTakesColour(logStream);
  settings.progressBar = options.progress && errTerminal && !dumb && errTakesEscapes;
  settings.logOnTerminal = outTerminal && errTerminal && errTakesEscapes;
  settings.canAsk = platform::IsTerminal(platform::StdStream::In) && errTerminal;
  settings.confirm = options.confirm;
  const int columns = platform::TerminalColumns(platform::StdStream::Err);
  settings.columns = columns > 0 ? columns : 80;

  return cli::RunStation(options, settings, plainLog.IsOpen() ? &plainLog : nullptr,
                         events.IsOpen() ? &events : nullptr);
}
