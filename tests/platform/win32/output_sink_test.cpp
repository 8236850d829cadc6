/*
 * Tests OutputSink on Windows against files in a temporary folder, against devices, pipes and raw
 * descriptors. Open reports Opened, Failed or NoReader, and one sink may be closed and opened
 * again on another path. A pipe whose reader has gone makes writes fail and reaches the sink's
 * handler only once.
 */
#include "platform/output_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/windows_text_win32.h"
#include "tests/platform/win32/temp_folder_win32.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

class OutputSinkWin32 : public Win32FolderTest {
 protected:
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(OutputSinkWin32, ReplacesOrAppendsAFile) {
  // Earlier content lets Append and Replace be told apart.
  std::ofstream(dir_ / "log.txt", std::ios::binary) << "earlier\n";
  OutputSink sink;
  std::string error;
  ASSERT_EQ(sink.Open(Path("log.txt"), OutputMode::Append, &error), OutputOpenResult::Opened)
      << error;
  EXPECT_TRUE(sink.Write("more\n"));
  sink.Close();
  EXPECT_EQ(Read("log.txt"), "earlier\nmore\n");
  ASSERT_EQ(sink.Open(Path("log.txt"), OutputMode::Replace, &error), OutputOpenResult::Opened);
  EXPECT_TRUE(sink.Write("fresh\n"));
  sink.Close();
  EXPECT_EQ(Read("log.txt"), "fresh\n");
  ASSERT_EQ(sink.Open(Path("new.txt"), OutputMode::Append, &error), OutputOpenResult::Opened);
  EXPECT_TRUE(sink.Write("x"));
  sink.Close();
  EXPECT_EQ(Read("new.txt"), "x");
}

TEST_F(OutputSinkWin32, AcceptsDevicesRefusesFoldersAndSharedFiles) {
  fs::create_directories(dir_ / "folder");
  std::ofstream(dir_ / "own.txt") << "kept";
  // other.txt becomes a second name for own.txt. Opening it must fail, and the final check
  // confirms that the shared content was left untouched.
  ASSERT_TRUE(CreateHardLinkW((dir_ / "other.txt").wstring().c_str(),
                              (dir_ / "own.txt").wstring().c_str(), nullptr));
  struct Case {
    std::string path;
    OutputOpenResult result;
  };
  const Case cases[] = {
      {"NUL", OutputOpenResult::Opened},
      {Path("folder"), OutputOpenResult::Failed},
      {Path("other.txt"), OutputOpenResult::Failed},
      {Path("absent\\log.txt"), OutputOpenResult::Failed},
      {"\\\\.\\pipe\\qnv-nobody-reads", OutputOpenResult::NoReader},
  };
  for (const Case& c : cases) {
    for (const OutputMode mode : {OutputMode::Replace, OutputMode::Append}) {
      SCOPED_TRACE(c.path + (mode == OutputMode::Append ? " appending" : " replacing"));
      OutputSink sink;
      std::string error;
      EXPECT_EQ(sink.Open(c.path, mode, &error), c.result);
      EXPECT_EQ(sink.IsOpen(), c.result == OutputOpenResult::Opened);
      if (c.result == OutputOpenResult::Opened) {
        EXPECT_TRUE(sink.Write("dropped"));
      } else {
        // Every failure message starts with the path followed by a colon.
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
      }
    }
  }
  EXPECT_EQ(Read("own.txt"), "kept");
}

// A pipe whose reader went away: the write fails with the system's reason,
// the handler hears of it once, the process goes on.
TEST_F(OutputSinkWin32, LostReaderIsToldOnceThroughADescriptor) {
  // Must come before the broken write below, since the test relies on the process surviving it.
  KeepGoingWhenOutputsFail();
  int fds[2] = {-1, -1};
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
  std::vector<std::string> lost;
  OutputSink sink([&](const std::string& name, const std::string& reason) {
    lost.push_back(name + ": " + reason);
  });
  sink.UseDescriptor(fds[1], "the standard output");
  EXPECT_TRUE(sink.Write("read"));
  char got[4] = {};
  ASSERT_EQ(_read(fds[0], got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "read");
  _close(fds[0]);
  // Two writes fail, but lost holds a single entry.
  EXPECT_FALSE(sink.Write("gone"));
  EXPECT_FALSE(sink.Write("gone again"));
  EXPECT_TRUE(sink.Lost());
  ASSERT_EQ(lost.size(), 1u);
  // Windows may report either reason for a pipe with no reader, so both are accepted.
  EXPECT_TRUE(lost[0] == "the standard output: " + WindowsErrorText(ERROR_NO_DATA) ||
              lost[0] == "the standard output: " + WindowsErrorText(ERROR_BROKEN_PIPE))
      << lost[0];
  sink.Close();
  _close(fds[1]);  // not the sink's to close

  OutputSink nowhere;
  // With -1 the sink is not open and refuses writes.
  nowhere.UseDescriptor(-1, "none");
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_FALSE(nowhere.Write("x"));
}

}  // namespace
}  // namespace qnv::platform
