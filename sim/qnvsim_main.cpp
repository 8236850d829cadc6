// qnvsim: the phone on a pseudo-terminal, for the downloader without a phone.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_command_line.h"
#include "sim/simulator.h"
#include "tools/sample_set.h"

namespace {

// Set only by the signal handlers and polled by the main loop, which does the real work outside
// signal context.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_powerCycle = 0;

void OnStop(int) {
  g_stop = 1;
}
void OnPowerCycle(int) {
  g_powerCycle = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const qnv::sim::SimParseResult parsed =
      qnv::sim::ParseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "qnvsim: %s\n", parsed.error.c_str());
    // Exits with 2 for a bad command line and 1 for a failure while running.
    return 2;
  }
  if (parsed.command.help) {
    std::fputs(qnv::sim::SimUsageText().c_str(), stdout);
    return 0;
  }
  // Writing samples ends the program without starting a phone. The parser has already refused
  // phone options given alongside --make-samples.
  if (!parsed.command.makeSamplesDir.empty()) {
    const std::string& dir = parsed.command.makeSamplesDir;
    qnv::samples::SampleSetOptions samples;
    samples.withEntireFlash = parsed.command.samplesWithEntireFlash;
    const qnv::samples::SampleSetResult written = qnv::samples::WriteSampleSet(dir, samples);
    if (!written.ok) {
      std::fprintf(stderr, "qnvsim: %s\n", written.error.c_str());
      return 1;
    }
    std::printf("qnvsim: %zu sample files, samples.txt, fs_tree with fs.hvz and fs.cfg in %s\n",
                written.sampleFiles, dir.c_str());
    return 0;
  }
  const qnv::sim::SimOptions& options = parsed.command.options;
  const bool quiet = parsed.command.quiet;

  // Set before Start so that every phone pause is scaled, starting with the first.
  qnv::platform::SetTimeScale(parsed.command.timeScale);
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  // SIGUSR1 only raises a flag; PowerCycle then runs in the loop below on the main thread.
  std::signal(SIGUSR1, OnPowerCycle);
  // Ignored, so a write to a closed pipe returns an error instead of ending the process.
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
  if (parsed.command.timeScale != 1.0) {
    // The tool must scale its pauses alike, or the handshake goes wrong.
    std::printf("qnvsim: time scale %g: run the downloader with --time-scale %g too\n",
                parsed.command.timeScale, parsed.command.timeScale);
  }
  std::fflush(stdout);
  // Starts different from the empty path, so the first pass always prints something, even "port
  // absent".
  std::string shownPath = "-";
  uint64_t shown = 0;
  while (!g_stop) {
    if (g_powerCycle) {
      g_powerCycle = 0;
      simulator.PowerCycle();
    }
    const std::string path = simulator.SlavePath();
    // Prints again whenever the port is made again under a new device path or goes away.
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
      // Only the events since the last look: the log keeps a window of them.
      for (const qnv::sim::SimEvent& event : simulator.Log().EventsFrom(shown, &shown)) {
        std::printf("%s\n", qnv::sim::FormatEvent(event).c_str());
      }
      std::fflush(stdout);
    }
    // The 50 ms pause sets how late a signal or a new event can be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached after SIGINT or SIGTERM. The simulator is stopped before the final message and exit.
  simulator.Stop();
  std::printf("qnvsim: stopped\n");
  return 0;
}
