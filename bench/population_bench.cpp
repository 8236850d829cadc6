// Building the phone's file system through the unpaced simulated phone: a
// 16 MiB tree of many small files and one of a few large files. The chunk
// exchange (8196 bytes, then the phone's one-byte echo) is the unit of flow
// control, so the time should be the bytes' passage through the line plus
// one echo round trip per chunk and per record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fscontent/job_population.h"
#include "fscontent/population.h"
#include "link/command_frame.h"
#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "session/operator_view.h"
#include "sim/simulator.h"
#include "steps/connect_step.h"
#include "steps/driver_steps.h"

namespace {

using namespace qnv;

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
  void ShowMessage(std::string_view, std::string_view) override {}
  bool Confirm(std::string_view, std::string_view) override { return true; }
  std::string lastMessage;
};

class CountingProgress : public PopulationProgress {
 public:
  int CurrentPercent() override { return 0; }
  int UnitDone() override { return ++units; }
  void AllFilesDone() override {}
  int units = 0;
};

// An image and its content list: `files` files of `fileSize` bytes in
// `folders` folders.
void WritePair(const std::filesystem::path& dir, int folders, int files, size_t fileSize) {
  std::filesystem::create_directories(dir);
  std::ofstream image(dir / "fs.hvz", std::ios::binary | std::ios::trunc);
  std::ofstream list(dir / "fs.cfg", std::ios::binary | std::ios::trunc);
  list << "HVZVERSION : BENCH-0000000001\r\n";
  for (int d = 0; d < folders; ++d) list << "DIR_NAME : folder " << d << "\r\n";
  std::string data(fileSize, '\0');
  for (int f = 0; f < files; ++f) {
    for (size_t i = 0; i < fileSize; ++i) data[i] = static_cast<char>(i * 7 + f);
    image.write(data.data(), static_cast<std::streamsize>(data.size()));
    list << "FILE_NAME : folder " << f % folders << "\\file " << f << ".bin\r\n"
         << "FILE_SIZE : " << fileSize << "\r\n";
  }
}

// The simulated phone with its NAND driver running, and a link to it at
// 921,600 bit/s (unpaced: the bytes go as fast as the pseudo-terminal takes
// them).
class DriverPhone {
 public:
  explicit DriverPhone(const std::filesystem::path& dir) : dir_(dir) {
    // The phone's fixed pauses (two of 1000 ms per population) at 1/100, so
    // that the figures show the exchange.
    platform::SetTimeScale(0.01);
    std::filesystem::create_directories(dir);
    sim::SimOptions options;
    options.linkPath = (dir / "phone").string();
    phone_ = std::make_unique<sim::Simulator>(options);
    if (!phone_->Start(&error)) return;
    session_.view = &view;
    session_.portNameOverride = phone_->PortPath();
    session_.linkMode = LINK_UART;
    session_.driverState = DRIVER_NONE;
    if (ConnectTarget(session_) != CONNECT_OK || !NandDriverDownload(session_)) {
      error = "the simulated phone did not take the NAND driver";
      return;
    }
    link = LinkCreate(phone_->PortPath(), BAUD_921600, session_.cancel);
    if (!link) error = "no link to the simulated phone";
  }
  ~DriverPhone() {
    LinkRelease(std::move(link));
    phone_->Stop();
    std::filesystem::remove_all(dir_);
    platform::SetTimeScale(1.0);
  }

  std::string error;
  QuietView view;
  std::unique_ptr<SerialLink> link;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<sim::Simulator> phone_;
  Session session_;
};

std::filesystem::path ScratchFolder() {
  return std::filesystem::temp_directory_path() /
         ("qnv_population_bench_" + std::to_string(::getpid()));
}

void BM_PopulateFileSystem(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const size_t fileSize = static_cast<size_t>(state.range(1));
  const std::filesystem::path dir = ScratchFolder();
  WritePair(dir, 16, files, fileSize);
  DriverPhone phone(dir);
  if (!phone.error.empty()) {
    state.SkipWithError(phone.error.c_str());
    return;
  }
  PopulationSetup setup;
  setup.imagePath = (dir / "fs.hvz").string();
  setup.contentListPath = (dir / "fs.cfg").string();
  CountingProgress progress;
  OperatorViewReport report(phone.view);

  for (auto _ : state) {
    if (!PopulateFileSystem(*phone.link, report, progress, setup)) {
      state.SkipWithError(("population failed: " + phone.view.lastMessage).c_str());
      break;
    }
  }
  const double bytes = static_cast<double>(files) * static_cast<double>(fileSize);
  const double chunks = files * (static_cast<double>(fileSize / FS_CHUNK_SIZE) + 1);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["chunks"] = chunks;
  state.counters["per_chunk"] = benchmark::Counter(
      chunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The smallest exchange for comparison: one frame out (FC_HvzStatusCheck),
// one byte back.
void BM_EchoRoundTrip(benchmark::State& state) {
  DriverPhone phone(ScratchFolder());
  if (!phone.error.empty()) {
    state.SkipWithError(phone.error.c_str());
    return;
  }
  for (auto _ : state) {
    uint8_t reply = 0;
    if (SendCommandFrame(*phone.link, 0xFFFF0030, 0, 0) != RC_OK ||
        LinkReceive(*phone.link, &reply, 1, FS_REPLY_TIMEOUT) != RC_OK || reply != FS_StatusOK) {
      state.SkipWithError("no echo");
      break;
    }
  }
}
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 16 MiB each way: 4096 files of 4 KiB, and 4 files of 4 MiB.
BENCHMARK(BM_PopulateFileSystem)
    ->Args({4096, 4096})
    ->Args({4, 4 * 1024 * 1024})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
