// Time per append of a progress line to the operator window's log, for a
// log that already holds 0, 10,000 or 100,000 lines: the cost must not grow
// with the log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>

#include "app/log_view.h"

namespace {

void FillProgressLines(qnv::app::LogView& log, int lines) {
  char line[96];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "    0 x %X\t Download   %d bytes\t. . . .  ",
                  0x20000 + i * 0x800, 2048);
    log.Append(line);
    log.Append(" checksum : 0x1F\n");
  }
}

void BM_AppendProgressLine(benchmark::State& state) {
  qnv::app::LogView log;
  log.resize(640, 180);
  log.show();
  FillProgressLines(log, static_cast<int>(state.range(0)));
  QApplication::processEvents();
  char line[96];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(line, sizeof line, "    0 x %X\t Download   %d bytes\t. . . .  ",
                  0x20000 + (i++ & 0xFFFF) * 0x800, 2048);
    log.Append(line);
    log.Append(" checksum : ", std::nullopt);
    log.Append("0x1F\n", QColor(255, 0, 0));
    // The window repaints now and then, as it does while a job runs.
    if ((i & 255) == 0) QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("one progress line = 3 appends");
}
BENCHMARK(BM_AppendProgressLine)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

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
