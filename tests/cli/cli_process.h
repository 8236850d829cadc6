#pragma once

// A qnvdl-cli program started by a test, its output read through a pipe.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qnv::cli {

class CliProcess {
 public:
  struct Options {
    bool withErrors = false;          // standard error into the same pipe
    std::vector<std::string> setEnv;  // "NAME=value" over the test's environment
    // Standard output into this descriptor (the test's, made close-on-exec)
    // instead; standard error then goes into the pipe, or with withErrors
    // along with standard output.
    int outFd = -1;
    long fileSizeLimit = 0;  // ulimit -f of the program's shell (its blocks); 0 for none
  };

  explicit CliProcess(const std::vector<std::string>& args) : CliProcess(args, Options{}) {}
  CliProcess(const std::vector<std::string>& args, const Options& options) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int outFd = options.outFd >= 0 ? options.outFd : fds[1];
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (options.withErrors) {
      posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    } else if (options.outFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argv = {QNV_CLI_PATH};
    if (options.fileSizeLimit > 0) {
      argv = {"/bin/sh", "-c",
              "ulimit -f " + std::to_string(options.fileSizeLimit) + R"( && exec "$0" "$@")",
              QNV_CLI_PATH};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      bool replaced = false;
      for (const std::string& set : options.setEnv) {
        replaced |= entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
      }
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    std::vector<char*> rawEnv;
    for (std::string& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    // As a shell starts it: a broken pipe or the file-size limit ends the
    // program unless it sees to them itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    started_ = std::chrono::steady_clock::now();
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, raw.data(), rawEnv.data()) !=
        0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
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
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // Reads the output until it holds `text`; false after `seconds`.
  bool WaitForLog(const std::string& text, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Drain();
      if (log_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Reads what the program has written so far, without waiting.
  void ReadAvailable() { Drain(); }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status; -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, 0);
    pid_ = -1;
    Drain();
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The exit status, or -1 after killing a program still running after `seconds`.
  int WaitAtMost(double seconds) {
    const auto end = started_ + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        Drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid_, SIGKILL);
    (void)Wait();
    return -1;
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
  std::chrono::steady_clock::time_point started_;
};

}  // namespace qnv::cli
