// The files the tool writes its own output to (--log, --trace): what is
// accepted as a place for it, what is refused and left as it was.
#include "platform/output_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a path that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes the text exactly as given, in binary and with no newline added, so read-backs compare
// byte for byte.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets its own folder under gtest's temporary directory, named by pid and test name.
class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("qnv_output_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same pid and test name may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The FIFO reader is closed only here, after the test body has read from it.
    if (reader_ >= 0) ::close(reader_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  int reader_ = -1;  // a FIFO's reader, when a case has one
};

// What a case leaves behind to check: the output's path and what must be
// read back there (or in `other`) after writing "new".
struct Made {
  std::string path;           // empty: the case cannot be made here
  fs::path readBack;          // where "new" must arrive; empty for a refusal
  std::string expected;       // what readBack then holds
  fs::path untouched;         // a file that must keep "old" (refusals)
  bool mustNotExist = false;  // `untouched` must not have been created
};

// A row of the open table. `make` is a plain function pointer, so the lambdas in the table must
// capture nothing.
struct OpenCase {
  const char* name;
  OutputMode mode;
  OutputOpenResult result;
  const char* reason;  // part of the refusal's reason
  Made (*make)(const fs::path& dir, int* reader);
};

const OpenCase kOpenCases[] = {
    {"ANewFileIsCreated", OutputMode::Replace, OutputOpenResult::Opened, "",
     [](const fs::path& dir, int*) {
       return Made{(dir / "x.log").string(), dir / "x.log", "new", {}, false};
     }},
    {"AnOldFileIsReplaced", OutputMode::Replace, OutputOpenResult::Opened, "",
     [](const fs::path& dir, int*) {
       WriteFile(dir / "x.log", "old text");
       return Made{(dir / "x.log").string(), dir / "x.log", "new", {}, false};
     }},
    {"AnOldFileIsAddedTo", OutputMode::Append, OutputOpenResult::Opened, "",
     [](const fs::path& dir, int*) {
       WriteFile(dir / "x.trace", "old");
       return Made{(dir / "x.trace").string(), dir / "x.trace", "oldnew", {}, false};
     }},
    {"AFifoThatIsRead", OutputMode::Replace, OutputOpenResult::Opened, "",
     [](const fs::path& dir, int* reader) {
       const std::string path = (dir / "fifo").string();
       // The reader is opened non-blocking before the sink opens the FIFO, so that open returns at
       // once and the sink then finds a reader.
       if (::mkfifo(path.c_str(), 0600) != 0) return Made{};
       *reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
       // Nothing is read back from a file here; the written text is read through the FIFO reader
       // instead.
       return Made{path, {}, "", {}, false};
     }},
    {"AFifoNobodyReads", OutputMode::Append, OutputOpenResult::NoReader,
     "no program reads this FIFO",
     [](const fs::path& dir, int*) {
       const std::string path = (dir / "fifo").string();
       // With no reader, the open must report NoReader. The five-second bound in the test catches
       // an open that waits for a reader instead.
       if (::mkfifo(path.c_str(), 0600) != 0) return Made{};
       return Made{path, {}, "", {}, false};
     }},
    {"TheNullDevice", OutputMode::Replace, OutputOpenResult::Opened, "",
     [](const fs::path&, int*) {
       return Made{"/dev/null", {}, "", {}, false};
     }},
    {"AFolder", OutputMode::Replace, OutputOpenResult::Failed, "Is a directory",
     [](const fs::path& dir, int*) {
       return Made{dir.string(), {}, "", {}, false};
     }},
    {"ALinkOfTheUserToAFile", OutputMode::Replace, OutputOpenResult::Opened, "",
     [](const fs::path& dir, int*) {
       WriteFile(dir / "real.log", "old");
       fs::create_symlink(dir / "real.log", dir / "x.log");
       // A link made by the user is followed: "new" replaces the old text in real.log.
       return Made{(dir / "x.log").string(), dir / "real.log", "new", {}, false};
     }},
    {"ALinkToNothingCreatesNothing", OutputMode::Append, OutputOpenResult::Failed, "leads nowhere",
     [](const fs::path& dir, int*) {
       fs::create_symlink(dir / "precious", dir / "x.trace");
       // mustNotExist: following the dangling link would have created "precious".
       return Made{(dir / "x.trace").string(), {}, "", dir / "precious", true};
     }},
    {"AFileWithAnotherName", OutputMode::Replace, OutputOpenResult::Failed, "other names",
     [](const fs::path& dir, int*) {
       WriteFile(dir / "precious", "old");
       // x.log and precious are the same file under two names, so the open is refused and precious
       // keeps "old".
       fs::create_hard_link(dir / "precious", dir / "x.log");
       return Made{(dir / "x.log").string(), {}, "", dir / "precious", false};
     }},
    {"ALinkPlantedByAnotherUser", OutputMode::Replace, OutputOpenResult::Failed,
     "belongs to another user",
     [](const fs::path& dir, int*) {
       if (::geteuid() != 0) return Made{};  // only root can give a link away
       WriteFile(dir / "precious", "old");
       fs::create_symlink(dir / "precious", dir / "x.log");
       // lchown changes the owner of the link itself, not of "precious". A failure skips the row.
       if (::lchown((dir / "x.log").c_str(), 1, 1) != 0) return Made{};
       return Made{(dir / "x.log").string(), {}, "", dir / "precious", false};
     }},
    {"ABlockDevice", OutputMode::Append, OutputOpenResult::Failed, "",
     [](const fs::path& dir, int*) {
       const std::string path = (dir / "disk").string();
       if (::mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) return Made{};
       return Made{path, {}, "", {}, false};
     }},
};

class OutputFileCase : public OutputFile, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OutputFileCase, IsAcceptedOrRefusedAtOnce) {
  const OpenCase& c = GetParam();
  const Made made = c.make(dir_, &reader_);
  if (made.path.empty()) GTEST_SKIP() << "this case cannot be made here";
  OutputSink sink;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sink.Open(made.path, c.mode, &error), c.result) << error;
  // The bound catches an open that blocks, as opening a FIFO without a reader can.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  if (c.result == OutputOpenResult::Opened) {
    EXPECT_TRUE(sink.IsOpen());
    EXPECT_TRUE(sink.Write("new"));
    sink.Close();
    if (!made.readBack.empty()) {
      EXPECT_EQ(ReadAll(made.readBack), made.expected);
    }
    if (reader_ >= 0) {
      // The zero-filled buffer ends the string after the three bytes read.
      char buffer[8] = {};
      EXPECT_EQ(::read(reader_, buffer, sizeof buffer), 3);
      EXPECT_EQ(std::string(buffer), "new");
    }
    return;
  }
  EXPECT_FALSE(sink.IsOpen());
  // rfind from position 0 is a prefix check: the error must start with the path and ": ".
  EXPECT_EQ(error.rfind(made.path + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  // For a dangling link, `untouched` is the path the link leads to, and it must not have been
  // created. For the other refused rows, it must keep "old".
  if (made.mustNotExist) {
    EXPECT_FALSE(fs::exists(made.untouched)) << made.untouched;
  } else if (!made.untouched.empty()) {
    EXPECT_EQ(ReadAll(made.untouched), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, OutputFileCase, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& param) {
                           return std::string(param.param.name);
                         });

// A write that fails loses the output once: the handler hears the name and
// the system's reason one time, later writes are dropped without a word.
TEST_F(OutputFile, AFailedWriteIsToldOnceAndTheRestIsDropped) {
  std::vector<std::string> told;
  // The handler gets the output's name and the reason. The test joins them as the tool's messages
  // would read.
  OutputSink sink([&told](const std::string& name, const std::string& reason) {
    told.push_back(name + ": " + reason);
  });
  std::string error;
  // /dev/full opens like any file, but every write to it fails with "No space left on device".
  ASSERT_EQ(sink.Open("/dev/full", OutputMode::Replace, &error), OutputOpenResult::Opened) << error;
  EXPECT_FALSE(sink.Lost());
  EXPECT_FALSE(sink.Write("first line\n"));
  EXPECT_TRUE(sink.Lost());
  // The second failing write is dropped silently, so the handler has still been called only once.
  EXPECT_FALSE(sink.Write("second line\n"));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "/dev/full: No space left on device");
}

}  // namespace
}  // namespace qnv::platform
