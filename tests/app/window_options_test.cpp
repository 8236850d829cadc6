// qnvdl --version and --help answer and end without opening the window, so
// they work where there is no display (a script, a package check over ssh).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "cli/command_line.h"

namespace {

struct Answer {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;  // standard output
};

// The window program run as a shell would run it with no display at all:
// neither an X nor a Wayland display, no Qt platform chosen.
Answer RunWithoutDisplay(const std::string& option) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" QNVDL_PATH
                              "' " +
                              option + " 2>/dev/null";
  Answer answer;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return answer;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    answer.out.append(buffer, n);
  const int status = ::pclose(pipe);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

TEST(WindowOptions, VersionAsTheCommandLineGivesIt) {
  for (const char* option : {"--version", "-V"}) {
    const Answer answer = RunWithoutDisplay(option);
    EXPECT_EQ(answer.status, 0) << option;
    // The command line's text with the window program's name.
    std::string expected = qnv::cli::VersionText();
    expected.replace(0, std::string("qnvdl-cli").size(), "qnvdl");
    EXPECT_EQ(answer.out, expected) << option;
  }
}

TEST(WindowOptions, HelpNamesItsOptions) {
  for (const char* option : {"--help", "-h", "--version --help"}) {
    const Answer answer = RunWithoutDisplay(option);
    EXPECT_EQ(answer.status, 0) << option;
    EXPECT_EQ(answer.out.rfind("Usage: qnvdl ", 0), 0u) << answer.out;
    EXPECT_NE(answer.out.find("--version"), std::string::npos) << answer.out;
    EXPECT_NE(answer.out.find("qnvdl-cli"), std::string::npos) << answer.out;
  }
}

}  // namespace
