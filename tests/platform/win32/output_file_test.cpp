#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/windows_text_win32.h"
#include "tests/platform/win32/temp_folder_win32.h"

// Wine has no symbolic links: that a link at the target is replaced rather
// than written through, and that one at the work name is removed, can only
// be checked on Windows itself.

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(fs::path(Widen(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputFileWin32 : public Win32FolderTest {
 protected:
  size_t Entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  static bool WriteAndFinish(std::FILE* file, const std::string& bytes, const std::string& path) {
    WriteFailure failure;
    return WriteToFile(file, bytes.data(), bytes.size(), path, &failure) &&
           FinishFile(file, path, &failure);
  }
};

TEST_F(OutputFileWin32, TargetHoldsTheOldBytesUntilTheMove) {
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside);
    const std::string target = Write("d\xC3\xBCmp.bin", "old bytes");
    std::string work = Path("d\xC3\xBCmp.bin.part");
    WriteFailure failure;
    std::FILE* file = beside ? CreateWorkFileBeside(target, &work, &failure)
                             : CreateWorkFile(target, work, &failure);
    ASSERT_NE(file, nullptr) << failure.path << ": " << failure.reason;
    const std::string bytes(100000, 'n');
    ASSERT_TRUE(WriteToFile(file, bytes.data(), bytes.size(), work, &failure));
    EXPECT_EQ(Read(target), "old bytes");
    ASSERT_TRUE(FinishFile(file, work, &failure)) << failure.reason;
    EXPECT_EQ(Read(target), "old bytes");
    EXPECT_EQ(FileLength(work), bytes.size());
    ASSERT_TRUE(MoveIntoPlace(work, target, &failure)) << failure.reason;
    EXPECT_EQ(Read(target), bytes);
    EXPECT_EQ(Entries(), 1u);  // the work file became the target
  }
}

// What stands at the target or the work name decides before a byte is written.
TEST_F(OutputFileWin32, WhatIsInTheWayIsNamed) {
  Write("stale.part", "left by an earlier run");
  fs::create_directories(dir_ / "folder.part");
  fs::create_directories(dir_ / "folder");
  Write("file", "a file, not a folder");
  struct Case {
    std::string target;
    std::string work;
    bool created;
    std::string failedPath;  // empty: the work name
  };
  const Case cases[] = {
      {Path("a.bin"), Path("stale.part"), true, ""},
      {Path("a.bin"), Path("folder.part"), false, ""},
      {Path("folder"), Path("b.part"), true, ""},  // refused at the move
      {"NUL", Path("c.part"), false, "NUL"},
      {Path("COM1.bin"), Path("c.part"), false, Path("COM1.bin")},
      {Path("a.bin"), Path("nul"), false, ""},
      {Path("absent\\a.bin"), Path("absent\\a.part"), false, Path("absent")},
      {Path("file\\a.bin"), Path("file\\a.part"), false, Path("file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.work);
    WriteFailure failure;
    std::FILE* file = CreateWorkFile(c.target, c.work, &failure);
    EXPECT_EQ(file != nullptr, c.created) << failure.path << ": " << failure.reason;
    if (file != nullptr) {
      EXPECT_TRUE(WriteAndFinish(file, "new", c.work));
      EXPECT_EQ(Read(c.work), "new");
      RemoveFile(c.work);
      continue;
    }
    EXPECT_EQ(failure.path, c.failedPath.empty() ? c.work : c.failedPath);
    EXPECT_FALSE(failure.reason.empty());
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.part"));

  WriteFailure failure;
  EXPECT_EQ(CheckTarget(Path("folder"), &failure), TargetState::Folder);
  EXPECT_EQ(failure.path, Path("folder"));
  EXPECT_EQ(CheckTarget(Path("absent.bin"), &failure), TargetState::Free);
  EXPECT_EQ(CheckTarget(Path("file"), &failure), TargetState::File);
  EXPECT_EQ(CheckTarget("\\\\.\\COM5", &failure), TargetState::Unfit);
  EXPECT_EQ(failure.reason, "not a regular file (a device); it is left as it is");

  // A folder refuses the move; the work file stays for the caller.
  const std::string work = Write("d.part", "new");
  EXPECT_FALSE(MoveIntoPlace(work, Path("folder"), &failure));
  EXPECT_EQ(failure.path, Path("folder"));
  EXPECT_EQ(Read(work), "new");
}

TEST_F(OutputFileWin32, FailuresCarryTheSystemsReason) {
  WriteFailure failure;
  EXPECT_EQ(CreateWorkFile(Path("absent\\a.bin"), Path("absent\\a.part"), &failure), nullptr);
  EXPECT_EQ(failure.reason, WindowsErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveIntoPlace(Path("gone.part"), Path("a.bin"), &failure));
  EXPECT_EQ(failure.path, Path("a.bin"));
  EXPECT_EQ(failure.reason, WindowsErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(FinishFile(nullptr, Path("a.bin"), &failure));
  EXPECT_EQ(failure.reason, SystemReason(EBADF));
}

class PairWin32 : public OutputFileWin32 {
 protected:
  void MakeWork() {
    WriteFailure failure;
    std::FILE* a = CreateWorkFileBeside(Path("o.hvz"), &hvzWork_, &failure);
    std::FILE* b = CreateWorkFileBeside(Path("o.cfg"), &cfgWork_, &failure);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WriteAndFinish(a, "new image", hvzWork_));
    ASSERT_TRUE(WriteAndFinish(b, "new list", cfgWork_));
  }
  bool Move(WriteFailure* failure) {
    return MovePairIntoPlace(hvzWork_, Path("o.hvz"), cfgWork_, Path("o.cfg"), failure);
  }
  std::string hvzWork_;
  std::string cfgWork_;
};

TEST_F(PairWin32, BothReplaceTheOldPair) {
  Write("o.hvz", "old image");
  Write("o.cfg", "old list");
  MakeWork();
  WriteFailure failure;
  ASSERT_TRUE(Move(&failure)) << failure.reason;
  EXPECT_EQ(Read(Path("o.hvz")), "new image");
  EXPECT_EQ(Read(Path("o.cfg")), "new list");
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(PairWin32, FolderAtTheSecondTargetChangesNothing) {
  Write("o.hvz", "old image");
  fs::create_directories(dir_ / "o.cfg");
  MakeWork();
  WriteFailure failure;
  EXPECT_FALSE(Move(&failure));
  EXPECT_EQ(failure.path, Path("o.cfg"));
  EXPECT_EQ(Read(Path("o.hvz")), "old image");
  EXPECT_TRUE(fs::is_directory(dir_ / "o.cfg"));
  EXPECT_EQ(Entries(), 2u);  // no work file left
}

// The second move fails after the first is done (its work file vanished, or
// a program holds the old list open and lets nobody replace it): the first
// target is put back as it was, or removed when there was none. A folder at
// the second target never gets this far: both targets are checked first.
TEST_F(PairWin32, FailedSecondMovePutsTheFirstBack) {
  enum class Fault { WorkVanished, TargetHeldOpen };
  for (const Fault fault : {Fault::WorkVanished, Fault::TargetHeldOpen}) {
    for (const bool hadOld : {true, false}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(fault) << " " << hadOld);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      if (hadOld) Write("o.hvz", "old image");
      if (hadOld || fault == Fault::TargetHeldOpen) Write("o.cfg", "old list");
      MakeWork();
      HANDLE holder = INVALID_HANDLE_VALUE;
      if (fault == Fault::WorkVanished) fs::remove(fs::path(Widen(cfgWork_)));
      if (fault == Fault::TargetHeldOpen) {
        // A program that reads the list and lets nobody replace it meanwhile.
        holder = CreateFileW(Widen(Path("o.cfg")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
      }
      WriteFailure failure;
      EXPECT_FALSE(Move(&failure));
      EXPECT_EQ(failure.path, Path("o.cfg"));
      EXPECT_FALSE(failure.reason.empty());
      if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
      if (hadOld) {
        EXPECT_EQ(Read(Path("o.hvz")), "old image");
      } else {
        EXPECT_FALSE(fs::exists(dir_ / "o.hvz"));
      }
      if (hadOld || fault == Fault::TargetHeldOpen) {
        EXPECT_EQ(Read(Path("o.cfg")), "old list");
      }
      EXPECT_FALSE(fs::exists(fs::path(Widen(hvzWork_))));
    }
  }
}

}  // namespace
}  // namespace qnv::platform
