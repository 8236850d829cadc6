// Outputs that go bad under the program while it flashes a phone: the
// standard output, --log FILE and --trace FILE. A lost output is one warning
// on standard error (while that works), and the phone's job goes on to the
// end; a FIFO that nobody reads is refused at once, before the phone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tools/sample_images.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// Far above what a flash of the sample image set takes at this time scale.
constexpr double kBound = 120.0;

enum class Output { Standard, StandardAndErrors, Log, Trace };
enum class Fault { ReaderGoesAway, FifoWithoutReader, FullDevice, FileSizeLimit };

struct SinkCase {
  const char* name;
  Output output;
  Fault fault;
  int status;
  const char* warning;  // what the one warning says; null: no warning can be seen
  int phones = 1;       // several: one session per phone, all writing to the output
};

const SinkCase kCases[] = {
    // qnvdl-cli ... | grep -m1 Connecting
    {"StandardOutputClosedEarly", Output::Standard, Fault::ReaderGoesAway, EXIT_OK,
     "cannot write the standard output: Broken pipe"},
    // qnvdl-cli ... 2>&1 | grep -m1 Connecting: nobody is left to tell
    {"StandardOutputAndErrorClosedEarly", Output::StandardAndErrors, Fault::ReaderGoesAway, EXIT_OK,
     nullptr},
    {"LogFifoWithoutReader", Output::Log, Fault::FifoWithoutReader, EXIT_CHECK_REFUSED,
     "cannot write the log file PATH: no program reads this FIFO"},
    {"TraceFifoWithoutReader", Output::Trace, Fault::FifoWithoutReader, EXIT_CHECK_REFUSED,
     "cannot write the trace PATH: no program reads this FIFO"},
    {"LogFifoLosesItsReader", Output::Log, Fault::ReaderGoesAway, EXIT_OK,
     "cannot write the log file 'PATH': Broken pipe"},
    {"TraceFifoLosesItsReader", Output::Trace, Fault::ReaderGoesAway, EXIT_OK,
     "cannot write the trace file 'PATH': Broken pipe"},
    {"LogOnAFullDevice", Output::Log, Fault::FullDevice, EXIT_OK,
     "cannot write the log file '/dev/full': No space left on device"},
    {"TraceOnAFullDevice", Output::Trace, Fault::FullDevice, EXIT_OK,
     "cannot write the trace file '/dev/full': No space left on device"},
    {"LogOnAFullDeviceAtAStation", Output::Log, Fault::FullDevice, EXIT_OK,
     "cannot write the log file '/dev/full': No space left on device", 3},
    {"TraceOnAFullDeviceAtAStation", Output::Trace, Fault::FullDevice, EXIT_OK,
     "cannot write the trace file '/dev/full': No space left on device", 3},
    {"LogOverTheFileSizeLimit", Output::Log, Fault::FileSizeLimit, EXIT_OK,
     "cannot write the log file 'PATH': File too large"},
    {"TraceOverTheFileSizeLimit", Output::Trace, Fault::FileSizeLimit, EXIT_OK,
     "cannot write the trace file 'PATH': File too large"},
};

void PrintTo(const SinkCase& c, std::ostream* os) {
  *os << c.name;
}

// Reads `fd` (non-blocking) until it has held `text`; false after `seconds`.
// The CLI's own output is drained meanwhile, so it never blocks on it.
bool ReadUntil(int fd, const std::string& text, CliProcess& cli, double seconds) {
  std::string seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(text) != std::string::npos) return true;
    cli.ReadAvailable();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool PortWasOpened(const sim::Simulator& phone) {
  for (const sim::SimEvent& e : phone.Log().Events()) {
    if (e.kind == "port" && e.text.rfind("opened", 0) == 0) return true;
  }
  return false;
}

class CliOutputSink : public ::testing::TestWithParam<SinkCase> {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("qnv_sinks_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string error;
    ASSERT_TRUE(samples::WriteSamples(dir_.string(), {imageSet_}, &error)) << error;
  }
  void TearDown() override {
    for (const int fd : {reader_, writer_}) {
      if (fd >= 0) ::close(fd);
    }
    fs::remove_all(dir_);
  }

  // Every part of the image set is in the phone's flash.
  void ExpectImageSetWritten(const sim::Simulator& phone) const {
    for (const samples::Placement& p : imageSet_.placements) {
      const std::vector<uint8_t> expected(
          imageSet_.bytes.begin() + static_cast<long>(p.fileOffset),
          imageSet_.bytes.begin() + static_cast<long>(p.fileOffset + p.length));
      EXPECT_TRUE(phone.ReadNor(p.flashAddress, p.length) == expected)
          << "at 0x" << std::hex << p.flashAddress;
    }
  }

  const samples::SampleFile imageSet_ = samples::ImageSetSample();
  fs::path dir_;
  int reader_ = -1;  // the test's end of the output that goes away
  int writer_ = -1;
};

TEST_P(CliOutputSink, LosesTheOutputNeverTheJob) {
  const SinkCase& c = GetParam();
  const sim::SimOptions simOptions;
  std::vector<std::unique_ptr<sim::Simulator>> phones;
  std::string error;
  for (int i = 0; i < c.phones; ++i) {
    phones.push_back(std::make_unique<sim::Simulator>(simOptions));
    ASSERT_TRUE(phones.back()->Start(&error)) << error;
  }

  std::string path;
  CliProcess::Options options{.withErrors = true, .setEnv = {}};
  switch (c.fault) {
    case Fault::ReaderGoesAway:
      if (c.output == Output::Standard || c.output == Output::StandardAndErrors) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        reader_ = fds[0];
        writer_ = fds[1];
        ::fcntl(reader_, F_SETFL, O_NONBLOCK);
        options.outFd = writer_;
        options.withErrors = c.output == Output::StandardAndErrors;
        break;
      }
      [[fallthrough]];
    case Fault::FifoWithoutReader:
      path = (dir_ / "fifo").string();
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      if (c.fault == Fault::ReaderGoesAway) {
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
      }
      break;
    case Fault::FullDevice:
      path = "/dev/full";
      break;
    case Fault::FileSizeLimit:
      path = (dir_ / "out.txt").string();
      options.fileSizeLimit = 1;  // far less than the run's log or trace
      break;
  }
  std::vector<std::string> args = {"--time-scale", "0.05", "--speed", "921K", "--no-progress"};
  for (const auto& phone : phones) args.insert(args.end(), {"--port", phone->PortPath()});
  if (c.output == Output::Log) args.insert(args.end(), {"--log", path});
  if (c.output == Output::Trace) args.insert(args.end(), {"--trace", path});
  for (const char* word : {"start", "download"}) args.push_back(word);
  args.push_back("imgset=" + (dir_ / imageSet_.fileName).string());
  args.push_back("disconnect");

  CliProcess cli(args, options);
  ASSERT_TRUE(cli.Started());
  if (writer_ >= 0) {
    ::close(writer_);  // the program holds its own copy
    writer_ = -1;
  }
  if (c.fault == Fault::ReaderGoesAway) {
    // The reader takes what it wanted and goes, as grep -m1 does: at the
    // connection, so the phone's pauses to come (the loader, the transfer,
    // the disconnection) leave much of the output still to be written.
    const std::string wanted =
        c.output == Output::Trace ? "[DOWNLOAD_START]" : "Connecting to target phone";
    ASSERT_TRUE(ReadUntil(reader_, wanted, cli, kBound)) << cli.Log();
    ::close(reader_);
    reader_ = -1;
  }
  EXPECT_EQ(cli.WaitAtMost(c.status == EXIT_OK ? kBound : 5.0), c.status) << cli.Log();

  const std::string log = cli.Log();
  for (const auto& phone : phones) {
    if (c.status == EXIT_OK) {
      ExpectImageSetWritten(*phone);
    } else {
      EXPECT_FALSE(PortWasOpened(*phone)) << log;
    }
  }
  if (c.warning == nullptr) return;
  std::string warning = c.warning;
  const size_t at = warning.find("PATH");
  if (at != std::string::npos) warning.replace(at, 4, path);
  EXPECT_NE(log.find("qnvdl-cli: " + std::string(c.status == EXIT_OK ? "warning: " : "") + warning),
            std::string::npos)
      << log;
  EXPECT_EQ(Count(log, "qnvdl-cli: "), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(BadOutputs, CliOutputSink, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SinkCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace qnv::cli
