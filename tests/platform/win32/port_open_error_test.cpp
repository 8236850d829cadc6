/*
 * Tests how a failed port open is reported on Windows. PortOpenErrorText puts the system's message
 * for the error on the first line. For errors with advice it adds a hint after it that names the
 * port by its COM name. PortOpenHint names the holding processes when PortOpenFacts knows them,
 * and ProcessCommand gives a process's executable name without its folder.
 */
#include "platform/port_open_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows_text_win32.h"

namespace qnv::platform {
namespace {

TEST(PortOpenErrorWin32, SystemTextThenWhatTheOperatorCanDo) {
  const struct {
    DWORD err;
    std::vector<const char*> hint;  // every part must appear on the lines after the first
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, {"COM42 does not exist", "Device Manager", "qnvdl-cli ports"}},
      {ERROR_ACCESS_DENIED, {"COM42 is in use by another program", "close that program"}},
      {ERROR_NOT_SUPPORTED, {"COM42 is not a serial device"}},
      {ERROR_INVALID_PARAMETER, {}},
  };
  for (const auto& c : cases) {
    const std::string text = PortOpenErrorText("\\\\.\\COM42", static_cast<int>(c.err));
    const std::string system = WindowsErrorText(c.err);
    ASSERT_FALSE(system.empty());
    // Everything up to the first newline must equal the system text; with no newline, find gives
    // npos and substr takes the whole string.
    EXPECT_EQ(text.substr(0, text.find('\n')), system) << text;
    if (c.hint.empty()) {
      // With no hint the text is the system message alone, with no newline after it.
      EXPECT_EQ(text, system);
      continue;
    }
    const std::string hint = text.substr(text.find('\n') + 1);
    for (const char* part : c.hint) EXPECT_NE(hint.find(part), std::string::npos) << text;
    // The operator knows the port as COM42, not by its device name.
    EXPECT_EQ(hint.find("\\\\.\\"), std::string::npos) << text;
  }
}

TEST(PortOpenErrorWin32, NamesHoldersWhenTheyAreKnown) {
  PortOpenFacts facts;
  facts.holders = {{1234, "terminal.exe"}};
  EXPECT_EQ(PortOpenHint("\\\\.\\COM3", ERROR_ACCESS_DENIED, facts),
            "COM3 is in use by pid 1234 (terminal.exe); close that program and try again.");
}

TEST(PortOpenErrorWin32, ProcessCommandNamesThisProgram) {
  const std::string command = ProcessCommand(static_cast<int>(::GetCurrentProcessId()));
  EXPECT_NE(command.find(".exe"), std::string::npos) << command;
  EXPECT_EQ(command.find('\\'), std::string::npos) << command;
  // Process id 0 gives an empty command rather than a name.
  EXPECT_EQ(ProcessCommand(0), "");
}

}  // namespace
}  // namespace qnv::platform
