// Each job outcome as the exit status of the qnvdl-cli program itself,
// against the in-process simulated phone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "platform/clock.h"
#include "platform/device_session_lock.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tools/sample_images.h"

namespace qnv::cli {
namespace {

struct OutcomeCase {
  const char* name;
  int blockToFail;   // -1: the phone does not fail
  bool missingFile;  // the file the download names does not exist
  int signal;        // sent once the transfer runs; 0 for none
  int status;
};

class CliOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CliOutcome, ExitStatusTellsTheOutcome) {
  const OutcomeCase& c = GetParam();
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / (std::string("qnv_outcome_") + c.name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "r.rc1").string();
  if (!c.missingFile) {
    std::vector<char> bytes(0x8000 * 6, 0x5A);
    FILE* f = std::fopen(image.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  sim::SimOptions options;
  options.programBlockSize = 0x8000;
  options.faults.failAtBlock = c.blockToFail;
  sim::Simulator phone(options);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;

  CliProcess cli({"--port", phone.PortPath(), "--time-scale", "0.05", "--speed", "921K", "start",
                  "download", "rsrc1=" + image});
  ASSERT_TRUE(cli.Started());
  if (c.signal != 0) {
    ASSERT_TRUE(cli.WaitForLog("Download   32768 bytes", 60)) << cli.Log();
    cli.Signal(c.signal);
  }
  EXPECT_EQ(cli.Wait(), c.status) << cli.Log();
  // A stopped job goes through the cancel path, as the Cancel button does.
  if (c.signal != 0) {
    EXPECT_NE(cli.Log().find("CANCELED"), std::string::npos) << cli.Log();
    // The operator learns that the phone is not fit for use as it is.
    EXPECT_NE(cli.Log().find("\n  The phone's flash is partly written: run the job again before "
                             "the phone is used.\n"),
              std::string::npos)
        << cli.Log();
  } else {
    EXPECT_EQ(cli.Log().find("partly written"), std::string::npos) << cli.Log();
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, CliOutcome,
    ::testing::Values(OutcomeCase{"Succeeded", -1, false, 0, EXIT_OK},
                      OutcomeCase{"FailedByThePhone", 2, false, 0, EXIT_OPERATION_FAILED},
                      OutcomeCase{"RefusedFile", -1, true, 0, EXIT_CHECK_REFUSED},
                      OutcomeCase{"CancelledByCtrlC", -1, false, SIGINT, EXIT_CANCELLED},
                      OutcomeCase{"CancelledBySigterm", -1, false, SIGTERM, EXIT_CANCELLED},
                      OutcomeCase{"CancelledByHangUp", -1, false, SIGHUP, EXIT_CANCELLED}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) {
      return std::string(param.param.name);
    });

// A connect that fails on a pseudo-terminal points at the time scale, which
// the simulator and the tool must share (a missing port gets no such line:
// see the checks before the phone).
TEST(CliConnectHint, ASilentPseudoTerminalPointsAtTheTimeScale) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  CliProcess cli({"--port", slave, "--time-scale", "0.05", "--no-progress", "start"},
                 {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(120), EXIT_CONNECT_FAILED) << cli.Log();
  EXPECT_NE(cli.Log().find("qnvdl-cli: the port is a pseudo-terminal: if the phone simulator is "
                           "behind it, give the --time-scale that the simulator printed"),
            std::string::npos)
      << cli.Log();
  ::close(master);
}

// A second session on a port that a session holds is refused at once, even
// while the first has the port closed between its operations.
TEST(CliSessionLock, ASecondSessionOnTheSameDeviceIsRefused) {
  sim::Simulator phone(sim::SimOptions{});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  const std::vector<std::string> args = {"--port",  phone.PortPath(), "--time-scale", "0.05",
                                         "--speed", "921K",           "start"};
  {
    platform::DeviceSessionLock first;  // as a running session holds it
    ASSERT_TRUE(first.Acquire(phone.PortPath(), nullptr));
    CliProcess second(args, {.withErrors = true, .setEnv = {}});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitAtMost(5.0), EXIT_OPERATION_FAILED) << second.Log();
    EXPECT_NE(second.Log().find("is in use by another qnvdl-cli session"), std::string::npos)
        << second.Log();
    EXPECT_EQ(second.Log().find("Connecting"), std::string::npos) << second.Log();
  }
  CliProcess alone(args);
  ASSERT_TRUE(alone.Started());
  EXPECT_EQ(alone.Wait(), EXIT_OK) << alone.Log();
}

// The time scale shortens the phone's fixed pauses, never the line: against
// a phone that takes and sends bytes at 115200 bit/s, no time-out may run out
// while the tool's bytes are still on their way. (bench/wire_time.sh shows
// that such a transfer takes its bytes' time on the wire.)
TEST(PacedLine, TransfersCompleteAtTheLineSpeedWithShortPauses) {
  platform::SetTimeScale(0.05);
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "qnv_paced";
  std::filesystem::remove_all(dir);
  std::string error;
  const samples::SampleFile imageSet = samples::ImageSetSample();
  const samples::SampleFile rsrc1 = samples::Rsrc1Sample();
  ASSERT_TRUE(samples::WriteSamples(dir.string(), {imageSet, rsrc1}, &error)) << error;

  sim::SimOptions options;
  options.pacing = true;
  sim::Simulator phone(options);
  ASSERT_TRUE(phone.Start(&error)) << error;
  CliProcess cli({"--port", phone.PortPath(), "--time-scale", "0.05", "--speed", "115K",
                  "--no-progress", "start", "download",
                  "imgset=" + (dir / imageSet.fileName).string(), "download",
                  "rsrc1=" + (dir / rsrc1.fileName).string(), "disconnect"});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(), EXIT_OK) << cli.Log();
  for (const samples::SampleFile* file : {&imageSet, &rsrc1}) {
    for (const samples::Placement& p : file->placements) {
      const std::vector<uint8_t> expected(
          file->bytes.begin() + static_cast<long>(p.fileOffset),
          file->bytes.begin() + static_cast<long>(p.fileOffset + p.length));
      const auto stored = file->flash == samples::Flash::Nor
                              ? phone.ReadNor(p.flashAddress, p.length)
                              : phone.ReadNand(p.flashAddress, p.length);
      EXPECT_EQ(stored, expected) << file->fileName << " at " << std::hex << p.flashAddress;
    }
  }
  platform::SetTimeScale(1.0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qnv::cli
