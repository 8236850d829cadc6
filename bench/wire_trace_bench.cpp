// Cost of the wire trace on a port call. A 4 KiB block out through
// SerialPort::Write and back through SerialPort::Read over a pseudo-terminal,
// with the trace off and with it on into a file; and the trace call itself
// while off, which is all an untraced port call pays for it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "link/wire_names.h"
#include "platform/serial_port.h"
#include "platform/wire_trace.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace qnv;

constexpr size_t kBlock = 4096;

void BM_TraceCallWhileOff(benchmark::State& state) {
  platform::StopWireTrace();
  const uint8_t bytes[16] = {};
  for (auto _ : state) {
    platform::TraceWire("/dev/ttyUSB0", platform::WireDirection::ToPhone, bytes, sizeof bytes,
                        sizeof bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TraceCallWhileOff);

// One traced port call of a 4 KiB block, named and written to a file.
void BM_TraceBlockWhileOn(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "qnv_wire_trace_bench_calls.txt").string();
  std::filesystem::remove(path);
  std::string error;
  if (!StartNamedWireTrace(path, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> block(kBlock);
  for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    platform::TraceWire("/dev/ttyUSB0", platform::WireDirection::ToPhone, block.data(), kBlock,
                        kBlock);
  }
  platform::StopWireTrace();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlock));
  std::filesystem::remove(path);
}
BENCHMARK(BM_TraceBlockWhileOn);

// range(0): 0 trace off, 1 trace on into a file.
void BM_BlockOutAndBack(benchmark::State& state) {
  const bool traced = state.range(0) != 0;
  test::PtyPair pty;
  platform::SerialPort port;
  std::string error;
  if (!pty.Ok() || !port.Open(pty.SlavePath(), &error)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / "qnv_wire_trace_bench.txt").string();
  std::filesystem::remove(path);
  if (traced && !StartNamedWireTrace(path, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> block(kBlock);
  for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> back(kBlock);
  for (auto _ : state) {
    if (port.Write(block.data(), kBlock, 1000, nullptr) != static_cast<long>(kBlock)) {
      state.SkipWithError("write");
      break;
    }
    const std::vector<uint8_t> echo = pty.ReadExactly(kBlock, 1000);
    if (echo.size() != kBlock || !pty.Write(echo, 1000)) {
      state.SkipWithError("echo");
      break;
    }
    size_t got = 0;
    while (got < kBlock) {
      const long r = port.Read(back.data() + got, kBlock - got, 1000, nullptr);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got != kBlock) {
      state.SkipWithError("read");
      break;
    }
  }
  platform::StopWireTrace();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kBlock));
  if (traced) {
    state.counters["trace_bytes_per_round"] =
        static_cast<double>(std::filesystem::file_size(path)) /
        static_cast<double>(std::max<int64_t>(1, state.iterations()));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_BlockOutAndBack)->ArgName("traced")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
