// Standard output and standard error into one file: the line one of them
// leaves open is ended before the other writes.
#include "cli/standard_outputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace qnv::cli {
namespace {

using Stream = SharedLineEnds::Stream;

// One scenario: whether both sinks count as one file, the writes in order, and the exact bytes the
// pipe must hold at the end.
struct LineCase {
  const char* name;
  // Passed as the third argument of SharedLineEnds. When false, no line end is added between the
  // streams, so "Failed" and "box\n" run together as "Failedbox\n".
  bool oneFile;
  std::vector<std::pair<Stream, std::string>> writes;
  std::string file;  // what the file holds afterwards
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class SharedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SharedLines, EndTheOtherStreamsOpenLine) {
  int fds[2];
  // Both sinks are given the same write end, so their bytes interleave in the pipe the way they
  // would in one shared file.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    // The inner scope destroys the line tracker and both sinks before the write end is closed, so
    // whatever they write up to their destruction reaches the pipe.
    platform::OutputSink out;
    platform::OutputSink err;
    out.UseDescriptor(fds[1], "out");
    err.UseDescriptor(fds[1], "err");
    SharedLineEnds lines(out, err, GetParam().oneFile);
    for (const auto& [stream, bytes] : GetParam().writes) lines.Write(stream, bytes);
  }
  ::close(fds[1]);
  // Every write happens before any read, so a case's whole output must fit in the pipe's buffer,
  // or a write would block.
  std::string file;
  char buffer[256];
  // The loop ends when read returns 0, which happens only after the write end is closed, or -1 on
  // an error.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    file.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  EXPECT_EQ(file, GetParam().file);
}

// In the first case "Failed" leaves standard output's line open, so a "\n" comes before the error
// line. The later "\n  next" gets no extra break, because the error text ended its own line. In
// OneStreamContinuesItsOwnLine the empty write changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Writes, SharedLines,
    ::testing::Values(
        LineCase{"MessageAfterAHalfLogLine",
                 true,
                 {{Stream::Out, "\n      Download  "},
                  {Stream::Out, "Failed"},
                  {Stream::Err, "QNV-QM48 Downloader: Error\n"},
                  {Stream::Out, "\n  next"}},
                 "\n      Download  Failed\nQNV-QM48 Downloader: Error\n\n  next"},
        LineCase{"LogAfterAHalfMessage",
                 true,
                 {{Stream::Err, "Erase? [y/N] "}, {Stream::Out, "log\n"}},
                 "Erase? [y/N] \nlog\n"},
        LineCase{"EndedLinesGetNothing",
                 true,
                 {{Stream::Out, "log\n"}, {Stream::Err, "box\n"}, {Stream::Out, "log\n"}},
                 "log\nbox\nlog\n"},
        LineCase{"OneStreamContinuesItsOwnLine",
                 true,
                 {{Stream::Out, "a"}, {Stream::Out, "b"}, {Stream::Out, ""}, {Stream::Out, "c\n"}},
                 "abc\n"},
        LineCase{"TwoFilesAreLeftAlone",
                 false,
                 {{Stream::Out, "Failed"}, {Stream::Err, "box\n"}},
                 "Failedbox\n"}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qnv::cli
