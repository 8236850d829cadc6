// Each job outcome as the exit status of the qnvdl-cli program itself,
// against the in-process simulated phone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "sim/simulator.h"

extern char** environ;

namespace qnv::cli {
namespace {

// A running qnvdl-cli whose standard output is read through a pipe.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argv = {QNV_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, QNV_CLI_PATH, &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      (void)Wait();
    }
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return pid_ > 0; }

  // Reads the log until it holds `text`; false after `seconds`.
  bool WaitForLog(const std::string& text, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Drain();
      if (log_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status; -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, 0);
    pid_ = -1;
    Drain();
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Log() const { return log_; }

 private:
  void Drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return;
      log_.append(buffer, static_cast<size_t>(n));
    }
  }
  pid_t pid_ = -1;
  int out_ = -1;
  std::string log_;
};

struct OutcomeCase {
  const char* name;
  int blockToFail;   // -1: the phone does not fail
  bool missingFile;  // the file the download names does not exist
  bool interrupt;    // Ctrl-C once the transfer runs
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
  if (c.interrupt) {
    ASSERT_TRUE(cli.WaitForLog("Download   32768 bytes", 60)) << cli.Log();
    cli.Signal(SIGINT);
  }
  EXPECT_EQ(cli.Wait(), c.status) << cli.Log();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, CliOutcome,
    ::testing::Values(OutcomeCase{"Succeeded", -1, false, false, EXIT_OK},
                      OutcomeCase{"FailedByThePhone", 2, false, false, EXIT_OPERATION_FAILED},
                      OutcomeCase{"RefusedFile", -1, true, false, EXIT_CHECK_REFUSED},
                      OutcomeCase{"CancelledByCtrlC", -1, false, true, EXIT_CANCELLED}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace qnv::cli
