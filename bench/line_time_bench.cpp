// The file-system population and a NOR item over the cable into the paced
// simulated phone that reads ahead as a UART driver does (a 4 KiB receive
// queue), at 115,200 and 921,600 bit/s, with the protocol's real pauses.
// Each run's elapsed time is divided by what the line allows: its bytes'
// time on the wire, the fixed pauses the job takes and one round trip per
// answer (the median unpaced echo round trip, measured first). The phone's
// own log gives the turnarounds: from the phone's answer to the tool's next
// byte, less a fixed pause the tool takes on purpose before it reads that
// answer (the population's format settings). `steal_ms` is the processor
// time the virtual machine's host took from this machine during the run,
// summed over its processors: on a shared host it is where the long
// turnarounds come from.
//
//   line_time_bench [fs|nor ...] [115K|921K ...]   (default: everything)
//
// The phone reads ahead, so the tool's writes return at once and its
// receive waits the whole transfer for the answer: how soon it notices the
// answer decides the turnaround.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fscontent/job_population.h"
#include "fscontent/population.h"
#include "link/command_frame.h"
#include "link/flash_commands.h"
#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "link/transfer.h"
#include "platform/clock.h"
#include "session/operator_view.h"
#include "sim/simulator.h"
#include "steps/connect_step.h"
#include "steps/driver_steps.h"

namespace {

using namespace qnv;
namespace fs = std::filesystem;

// The phone's receive queue, as a UART driver keeps it.
constexpr uint32_t kReadAheadBytes = 4096;
// The pauses of the connection and the driver download are not measured;
// a tenth leaves a slow or traced run room.
constexpr double kSetUpTimeScale = 0.1;
// The phone's log keeps this many events: a measured run needs all of its
// byte events, and a NOR item at 921K arrives in some 475,000 reads.
constexpr size_t kLogWindowEvents = 2'000'000;
// The population pauses after the image checksum command as well as after
// the format settings.
constexpr uint32_t kPopulationChecksumPauseMs = 1000;
constexpr uint32_t kNorAddress = 0x1800000;

class QuietView : public OperatorView {
 public:
  void AppendLog(std::string_view) override {}
  void AppendLogColor(std::string_view, int) override {}
  void SetStatusBox(std::string_view, StatusBoxStyle) override {}
  void MarkAreaButton(Flash, int, uint32_t) override {}
  void EnterBusyState() override {}
  void EnterIdleState() override {}
  void EnterDisconnectedState() override {}
  void SetProgressPosition(int) override {}
  void SetField(ViewField, std::string_view) override {}
  void SetItemPath(ItemKey, std::string_view) override {}
  void SetCancelEnabled(bool) override {}
  void ShowAppMessage(std::string_view text) override { lastMessage = std::string(text); }
  void ShowMessage(std::string_view text, std::string_view) override {
    lastMessage = std::string(text);
  }
  bool Confirm(std::string_view, std::string_view) override { return true; }
  std::string lastMessage;
};

class NoProgress : public PopulationProgress {
 public:
  int CurrentPercent() override { return 0; }
  int UnitDone() override { return 0; }
  void AllFilesDone() override {}
};

double NowSeconds() {
  return platform::MonotonicSeconds();
}

// A simulated phone on its own folder with a flash driver running, and the
// cable's link to it at the driver's base speed.
class DriverPhone {
 public:
  DriverPhone(const fs::path& dir, bool paced, bool nand) : dir_(dir) {
    platform::SetTimeScale(kSetUpTimeScale);
    fs::create_directories(dir);
    sim::SimOptions options;
    options.linkPath = (dir / "phone").string();
    options.pacing = paced;
    options.readAheadBytes = paced ? kReadAheadBytes : 0;
    phone_ = std::make_unique<sim::Simulator>(options);
    // Every byte event of a measured run must stay in the log.
    phone_->Log().SetWindow(kLogWindowEvents, sim::EventLog::kWindowTextBytes);
    if (!phone_->Start(&error)) return;
    session_.view = &view_;
    session_.portNameOverride = phone_->PortPath();
    session_.linkMode = LINK_UART;
    session_.driverState = DRIVER_NONE;
    if (ConnectTarget(session_) != CONNECT_OK ||
        !(nand ? NandDriverDownload(session_) : NorDriverDownload(session_))) {
      error = "the simulated phone did not take the driver: " + view_.lastMessage;
      return;
    }
    // The tool does not hear every refusal: the phone's state tells.
    const std::string running = phone_->StateName();
    if (running != (nand ? "nand-driver" : "nor-driver")) {
      error = "the simulated phone runs " + running + ", not the driver";
      return;
    }
    link = LinkCreate(phone_->PortPath(), BAUD_115200, session_.cancel);
    if (!link) error = "no link to the simulated phone";
  }
  ~DriverPhone() {
    platform::SetTimeScale(kSetUpTimeScale);
    LinkRelease(std::move(link));
    phone_->Stop();
    fs::remove_all(dir_);
    platform::SetTimeScale(1.0);
  }

  // The phone and the port to the working speed, or back.
  bool SetSpeed(BaudCode code, bool raising) {
    platform::SetTimeScale(kSetUpTimeScale);
    if (SetTargetBaudRate(*link, code, raising) != RC_OK) return false;
    return LinkSetSpeed(*link, code).result == RC_OK;
  }
  sim::Simulator& Phone() { return *phone_; }

  std::string error;
  std::unique_ptr<SerialLink> link;

 private:
  fs::path dir_;
  QuietView view_;
  std::unique_ptr<sim::Simulator> phone_;
  Session session_;
};

// What the phone's log shows of one run.
struct Exchange {
  size_t bytes = 0;                 // both ways
  std::vector<double> turnarounds;  // ms, sorted
};

size_t HexBytes(const std::string& text) {
  return text.empty() ? 0 : (text.size() + 1) / 3;
}

// `firstPauseMs`: the fixed pause within the run's first turnaround.
Exchange Observe(const sim::EventLog& log, double firstPauseMs) {
  Exchange x;
  double lastAnswer = -1;  // the end of the phone's last answer, -1 after a tool byte
  for (const sim::SimEvent& e : log.Events()) {
    if (e.kind != "rx" && e.kind != "tx") continue;
    x.bytes += HexBytes(e.text);
    if (e.kind == "tx") {
      lastAnswer = e.seconds;
    } else if (lastAnswer >= 0) {
      const double pauseMs = x.turnarounds.empty() ? firstPauseMs : 0.0;
      x.turnarounds.push_back(std::max(0.0, (e.seconds - lastAnswer) * 1000.0 - pauseMs));
      lastAnswer = -1;
    }
  }
  std::sort(x.turnarounds.begin(), x.turnarounds.end());
  return x;
}

// Processor time taken by the host so far, in ms over all processors; -1
// where the system does not tell.
double StealMs() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
  if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) ||
      cpu != "cpu") {
    return -1;
  }
  return static_cast<double>(steal) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

void PrintHeader() {
  std::printf("%-4s %-5s %9s %7s %7s %6s %6s %8s %6s %7s %7s %7s %8s %6s %6s %6s %8s\n", "job",
              "speed", "bytes", "answers", "wire_s", "pause", "rtt_s", "elapsed", "ratio",
              "mean_ms", "p50_ms", "p99_ms", "max_ms", ">1ms", "idle", "woken", "steal_ms");
}

// One measured run: `work` at the working speed with the real pauses
// (`pauseMs` in all, `firstPauseMs` of them in the first turnaround).
template <typename Work>
bool Measure(DriverPhone& phone, const char* job, const char* speedName, uint32_t rate,
             double pauseMs, double firstPauseMs, double roundTripMs, Work work) {
  SerialLink& link = *phone.link;
  const PortCallCounts before = link.calls;
  phone.Phone().Log().Clear();
  const uint64_t droppedBefore = phone.Phone().Log().Dropped();
  std::fprintf(stderr, "line_time_bench: measuring %s at %s\n", job, speedName);
  platform::SetTimeScale(1.0);
  const double stealBefore = StealMs();
  const double start = NowSeconds();
  const bool ok = work();
  const double elapsed = NowSeconds() - start;
  const double steal = stealBefore < 0 ? -1 : StealMs() - stealBefore;
  platform::SetTimeScale(kSetUpTimeScale);
  if (!ok) {
    std::fprintf(stderr, "line_time_bench: %s at %s failed\n", job, speedName);
    return false;
  }
  // A log that lost its oldest events would count too few bytes and answers.
  if (const uint64_t lost = phone.Phone().Log().Dropped() - droppedBefore; lost != 0) {
    std::fprintf(stderr, "line_time_bench: %s at %s: the phone's log lost %llu events\n", job,
                 speedName, static_cast<unsigned long long>(lost));
    return false;
  }
  const Exchange x = Observe(phone.Phone().Log(), firstPauseMs);
  const double wire = static_cast<double>(x.bytes) * 10.0 / rate;
  const double pauses = pauseMs / 1000.0;
  const double roundTrips = static_cast<double>(x.turnarounds.size()) * roundTripMs / 1000.0;
  double sum = 0;
  size_t over1ms = 0;
  for (double t : x.turnarounds) {
    sum += t;
    if (t > 1.0) ++over1ms;
  }
  const double mean = x.turnarounds.empty() ? 0 : sum / static_cast<double>(x.turnarounds.size());
  std::printf(
      "%-4s %-5s %9zu %7zu %7.3f %6.2f %6.3f %8.3f %6.3f %7.3f %7.3f %7.3f %8.1f %6zu %6llu "
      "%6llu %8.0f\n",
      job, speedName, x.bytes, x.turnarounds.size(), wire, pauses, roundTrips, elapsed,
      elapsed / (wire + pauses + roundTrips), mean, Percentile(x.turnarounds, 0.5),
      Percentile(x.turnarounds, 0.99), x.turnarounds.empty() ? 0 : x.turnarounds.back(), over1ms,
      static_cast<unsigned long long>(link.calls.idlePauses - before.idlePauses),
      static_cast<unsigned long long>(link.calls.idleWakes - before.idleWakes), steal);
  std::fflush(stdout);
  return true;
}

struct RoundTrip {
  double median = -1;  // ms
  double p99 = -1;
};

// The smallest exchange, frame out and one byte back, against the unpaced
// phone: the host's and the pseudo-terminal's share of every answer, and
// how far the machine's load stretches it.
RoundTrip EchoRoundTrip(const fs::path& dir) {
  DriverPhone phone(dir, /*paced=*/false, /*nand=*/true);
  if (!phone.error.empty()) std::fprintf(stderr, "line_time_bench: %s\n", phone.error.c_str());
  if (!phone.error.empty() || !phone.SetSpeed(BAUD_921600, true)) return {};
  std::vector<double> times;
  for (int i = 0; i < 500; ++i) {
    const double start = NowSeconds();
    uint8_t reply = 0;
    if (SendCommandFrame(*phone.link, FC_HvzStatusCheck, 0, 0) != RC_OK ||
        LinkReceive(*phone.link, &reply, 1, FS_REPLY_TIMEOUT) != RC_OK) {
      return {};
    }
    times.push_back((NowSeconds() - start) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return {Percentile(times, 0.5), Percentile(times, 0.99)};
}

// A tree of `files` files of `fileSize` bytes in 16 folders and one large
// file of eight whole chunks: IMAGE.hvz and its content list.
void WriteTree(const fs::path& dir, int files, size_t fileSize) {
  fs::create_directories(dir);
  std::ofstream image(dir / "fs.hvz", std::ios::binary | std::ios::trunc);
  std::ofstream list(dir / "fs.cfg", std::ios::binary | std::ios::trunc);
  list << "HVZVERSION : BENCH-0000000001\r\n";
  constexpr int kFolders = 16;
  for (int d = 0; d < kFolders; ++d) list << "DIR_NAME : folder " << d << "\r\n";
  auto add = [&](const std::string& name, size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>(i * 7 + static_cast<size_t>(seed));
    image.write(data.data(), static_cast<std::streamsize>(data.size()));
    list << "FILE_NAME : " << name << "\r\n"
         << "FILE_SIZE : " << size << "\r\n";
  };
  for (int f = 0; f < files; ++f) {
    add("folder " + std::to_string(f % kFolders) + "\\file " + std::to_string(f) + ".bin", fileSize,
        f);
  }
  add("folder 0\\large.bin", 8 * FS_CHUNK_SIZE, files);
}

struct Speed {
  const char* name;
  BaudCode code;
  uint32_t rate;
};

bool RunPopulation(const fs::path& dir, const std::vector<Speed>& speeds, double roundTripMs) {
  DriverPhone phone(dir / "phone", /*paced=*/true, /*nand=*/true);
  if (!phone.error.empty()) {
    std::fprintf(stderr, "line_time_bench: %s\n", phone.error.c_str());
    return false;
  }
  for (const Speed& speed : speeds) {
    // About 20 s on the wire at either speed: two exchanges per small file.
    const int files = speed.rate >= 921600 ? 1000 : 125;
    const fs::path tree = dir / ("tree-" + std::string(speed.name));
    WriteTree(tree, files, 2048);
    PopulationSetup setup;
    setup.imagePath = (tree / "fs.hvz").string();
    setup.contentListPath = (tree / "fs.cfg").string();
    QuietView view;
    OperatorViewReport report(view);
    NoProgress progress;
    if (!phone.SetSpeed(speed.code, true)) return false;
    const double pauseMs = HVZ_FORMAT_SETTING_PAUSE_MS + kPopulationChecksumPauseMs;
    // The tool pauses after the format settings before it reads their answer.
    const bool ok = Measure(
        phone, "fs", speed.name, speed.rate, pauseMs, HVZ_FORMAT_SETTING_PAUSE_MS, roundTripMs,
        [&] { return PopulateFileSystem(*phone.link, report, progress, setup); });
    if (!ok) std::fprintf(stderr, "line_time_bench: %s\n", view.lastMessage.c_str());
    if (!ok || !phone.SetSpeed(BAUD_115200, false)) return false;
  }
  return true;
}

bool RunNorItem(const fs::path& dir, const std::vector<Speed>& speeds, double roundTripMs) {
  DriverPhone phone(dir / "phone", /*paced=*/true, /*nand=*/false);
  if (!phone.error.empty()) {
    std::fprintf(stderr, "line_time_bench: %s\n", phone.error.c_str());
    return false;
  }
  for (const Speed& speed : speeds) {
    // The manual NOR sample's size at 115K; eight whole blocks and that at
    // 921K, for a comparable time on the wire.
    const size_t size = speed.rate >= 921600 ? 8 * LARGE_BLOCK_SIZE + 149120 : 149120;
    const fs::path item = dir / ("nor-" + std::string(speed.name) + ".img");
    {
      std::ofstream out(item, std::ios::binary | std::ios::trunc);
      for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + i / 4096));
    }
    // The phone asks for blocks of 0x20000: each gets the block pause, a
    // short one also the short-block pause.
    const size_t blocks = (size + LARGE_BLOCK_SIZE - 1) / LARGE_BLOCK_SIZE;
    const double pauseMs = static_cast<double>(blocks) * NOR_UART_BLOCK_PAUSE_MS +
                           (size % LARGE_BLOCK_SIZE != 0 ? SHORT_BLOCK_SUM_PAUSE_MS : 0);
    if (!phone.SetSpeed(speed.code, true)) return false;
    const bool ok = Measure(phone, "nor", speed.name, speed.rate, pauseMs, 0.0, roundTripMs, [&] {
      return NorProgramFile(LINK_UART, *phone.link, item.string(), kNorAddress,
                            static_cast<uint32_t>(size), SilentProgress()) == RC_OK;
    });
    if (!ok || !phone.SetSpeed(BAUD_115200, false)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> jobs;
  std::vector<Speed> speeds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "fs" || arg == "nor") {
      jobs.insert(arg);
    } else if (arg == "115K") {
      speeds.push_back({"115K", BAUD_115200, 115200});
    } else if (arg == "921K") {
      speeds.push_back({"921K", BAUD_921600, 921600});
    } else {
      std::fprintf(stderr, "usage: line_time_bench [fs|nor ...] [115K|921K ...]\n");
      return 2;
    }
  }
  if (jobs.empty()) jobs = {"fs", "nor"};
  if (speeds.empty()) speeds = {{"115K", BAUD_115200, 115200}, {"921K", BAUD_921600, 921600}};

  const fs::path dir =
      fs::temp_directory_path() / ("qnv_line_time_bench_" + std::to_string(::getpid()));
  const RoundTrip echo = EchoRoundTrip(dir / "echo");
  if (echo.median < 0) {
    std::fprintf(stderr, "line_time_bench: no echo from the unpaced phone\n");
    return 1;
  }
  std::printf("echo round trip, unpaced, 500 times: median %.3f ms, p99 %.3f ms\n", echo.median,
              echo.p99);
  const double roundTripMs = echo.median;
  PrintHeader();
  bool ok = true;
  if (jobs.count("fs")) ok = RunPopulation(dir, speeds, roundTripMs) && ok;
  if (jobs.count("nor")) ok = RunNorItem(dir, speeds, roundTripMs) && ok;
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
