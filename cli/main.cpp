// qnvdl-cli: the operator's buttons for scripts and factory lines.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/command_line.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/pack_fs_command.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_trace.h"
#include "platform/port_names.h"
#include "platform/profile.h"
#include "platform/text_format.h"

namespace {

using namespace qnv;

int UsageError(const std::string& message) {
  std::cerr << "qnvdl-cli: " << message << "\nTry 'qnvdl-cli --help'.\n";
  return cli::EXIT_USAGE;
}

// Section "Ports" of the settings file first, the command line's map over it.
bool LoadPortMap(const cli::CliOptions& options, std::string* error) {
  platform::PortMap map;
  std::string path = options.settingsPath;
  if (!path.empty() && !std::filesystem::exists(path)) {
    *error = "settings file '" + path + "' not found";
    return false;
  }
  if (path.empty()) path = platform::DefaultProfilePath("qnvdl");
  if (!path.empty() && std::filesystem::exists(path)) {
    for (const auto& [name, device] : platform::Profile(path).GetSection("Ports"))
      map[name] = device;
  }
  for (const auto& [name, device] : options.portMap) {
    // Names are compared without regard to case: the command line's wins.
    std::erase_if(map,
                  [&name](const auto& entry) { return FoldCase(entry.first) == FoldCase(name); });
    map[name] = device;
  }
  platform::SetPortMap(std::move(map));
  return true;
}

// The content lists' code page stored in the settings file ([QuokkaDL]
// ContentListCodePage), "" when none is stored.
std::string StoredCodePage(const std::string& settingsPath) {
  const std::string path =
      settingsPath.empty() ? platform::DefaultProfilePath("qnvdl") : settingsPath;
  if (path.empty() || !std::filesystem::exists(path)) return "";
  return platform::Profile(path).GetString("QuokkaDL", "ContentListCodePage", "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "pack-fs") {
    return cli::RunPackFsCommand({args.begin() + 1, args.end()}, StoredCodePage(""), std::cout,
                                 std::cerr);
  }
  cli::ParseResult parsed = cli::ParseCommandLine(args);
  if (!parsed.ok) return UsageError(parsed.error);
  if (parsed.ok && parsed.options.codePage.empty()) {
    parsed.options.codePage = StoredCodePage(parsed.options.settingsPath);
  }
  const cli::CliOptions& options = parsed.options;
  if (options.help) {
    std::cout << cli::UsageText();
    return cli::EXIT_OK;
  }
  if (options.version) {
    std::cout << cli::VersionText();
    return cli::EXIT_OK;
  }

  std::string error;
  if (!LoadPortMap(options, &error)) return UsageError(error);
  platform::SetTimeScale(options.timeScale);
  platform::SetDebugTraceEnabled(options.debug);

  const bool outTerminal = platform::IsTerminal(platform::StdStream::Out);
  const bool errTerminal = platform::IsTerminal(platform::StdStream::Err);
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::string(term) == "dumb";
  cli::ConsoleSettings settings;
  settings.colour = cli::ColourWanted(options.colour, outTerminal, std::getenv("NO_COLOR"), term);
  settings.progressBar = options.progress && errTerminal && !dumb;
  settings.logOnTerminal = outTerminal && errTerminal;
  settings.canAsk = platform::IsTerminal(platform::StdStream::In) && errTerminal;
  settings.confirm = options.confirm;
  const int columns = platform::TerminalColumns(platform::StdStream::Err);
  settings.columns = columns > 0 ? columns : 80;

  cli::ConsoleView view(std::cout, std::cerr, std::cin, settings);
  std::mutex runningMutex;
  cli::CliSession* running = nullptr;
  // Constructed before any job thread, so Ctrl-C reaches only the watcher.
  platform::InterruptWatcher watcher([&](int count) {
    if (count > 1) std::_Exit(cli::EXIT_CANCELLED);  // a second Ctrl-C does not wait
    std::lock_guard<std::mutex> lock(runningMutex);
    if (running != nullptr) running->Interrupt();
  });
  int status = cli::EXIT_OK;
  {
    cli::CliSession session(options, view);
    {
      std::lock_guard<std::mutex> lock(runningMutex);
      running = &session;
    }
    status = session.Run();
    std::lock_guard<std::mutex> lock(runningMutex);
    running = nullptr;
  }
  view.Finish();
  return status;
}
