// Time per append to the operator window's log, for a log that already holds
// 0, 10,000 or 100,000 lines: the cost must not grow with the log. A
// progress line is three appends, as the jobs write it; "per_append" is the
// figure to read.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/log_view.h"

namespace {

void FormatLine(char (&line)[96], int i) {
  std::snprintf(line, sizeof line, "    0 x %X\t Download   %d bytes\t. . . .  ",
                0x20000 + (i & 0xFFFF) * 0x800, 2048);
}

void FillProgressLines(qnv::app::LogView& log, int lines) {
  char line[96];
  for (int i = 0; i < lines; ++i) {
    FormatLine(line, i);
    log.Append(line);
    log.Append(" checksum : 0x1F\n");
  }
  log.Flush();
}

void AppendProgressLine(qnv::app::LogView& log, int i) {
  char line[96];
  FormatLine(line, i);
  log.Append(line);
  log.Append(" checksum : ", std::nullopt);
  log.Append("0x1F\n", QColor(255, 0, 0));
}

void SetCounters(benchmark::State& state, int64_t appends) {
  state.SetItemsProcessed(appends);
  state.counters["per_append"] = benchmark::Counter(
      static_cast<double>(appends), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Appends on the window thread, which takes its events now and then (the
// log's writes among them), as it does while a job runs.
void BM_AppendProgressLine(benchmark::State& state) {
  qnv::app::LogView log;
  log.resize(640, 180);
  log.show();
  FillProgressLines(log, static_cast<int>(state.range(0)));
  QApplication::processEvents();
  int i = 0;
  for (auto _ : state) {
    AppendProgressLine(log, i++);
    if ((i & 255) == 0) QApplication::processEvents();
  }
  log.Flush();
  SetCounters(state, state.iterations() * 3);
}
BENCHMARK(BM_AppendProgressLine)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A worker appends 1,000 progress lines while the window thread runs its
// events; the time ends when the last of them is in the document.
void BM_AppendFromWorker(benchmark::State& state) {
  qnv::app::LogView log;
  log.resize(640, 180);
  log.show();
  FillProgressLines(log, static_cast<int>(state.range(0)));
  QApplication::processEvents();
  constexpr int kLines = 1000;
  int first = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < kLines; ++i) AppendProgressLine(log, first + i);
      done = true;
    });
    while (!done) QApplication::processEvents();
    worker.join();
    log.Flush();
    first += kLines;
  }
  SetCounters(state, state.iterations() * kLines * 3);
}
BENCHMARK(BM_AppendFromWorker)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
