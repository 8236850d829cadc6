// Files the program writes: the work file is always new and never written
// through a link, a target that is not a regular file is never replaced, a
// pair goes into place whole or not at all, and every failure names the
// path and the system's reason.
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/fscontent/temp_folder.h"

namespace qnv::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Reads the whole file as bytes. A path that cannot be opened reads as an empty string, so a check
// against expected text fails instead of throwing.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FinishFile is evaluated first, so it runs and takes the handle even when the write failed. The
// result is true only when both steps succeeded.
bool WriteAndFinish(std::FILE* file, const std::string& text, const std::string& path) {
  WriteFailure failure;
  const bool written = WriteToFile(file, text.data(), text.size(), path, &failure);
  return FinishFile(file, path, &failure) && written;
}

// One row of the work-file table: how the folder is prepared, where CreateWorkFile must fail and
// why, and what must still hold afterwards.
struct WorkCase {
  const char* name;
  // Prepares the folder; "d.dmp" is the target, "d.dmp.partial" the work name.
  std::function<void(const TempFolder&)> make;
  // The path is relative to the temporary folder, and the test joins it to the folder before
  // comparing it with failure.path.
  const char* failedPath;  // "" when the work file is created
  // A part of failure.reason that must appear in it. It is not used in rows that succeed.
  const char* reason;
  // What must still be true afterwards.
  std::function<void(const TempFolder&)> check = [](const TempFolder&) {};
};

// Lets gtest print a row by its name instead of dumping the bytes of its std::function members.
void PrintTo(const WorkCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkFileTest : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkFileTest, CreatesANewFileOrNamesWhatIsInTheWay) {
  const WorkCase& c = GetParam();
  TempFolder dir;
  c.make(dir);
  const std::string target = dir / "d.dmp";
  const std::string work = dir / "d.dmp.partial";
  WriteFailure failure;
  std::FILE* file = CreateWorkFile(target, work, &failure);
  // An empty failedPath marks a row where the work file must be created, written, moved into place
  // and read back.
  if (*c.failedPath == '\0') {
    ASSERT_NE(file, nullptr) << failure.path << ": " << failure.reason;
    ASSERT_TRUE(WriteAndFinish(file, "new dump", work));
    // lstat rather than stat: a link left at the work name would show as a link here, not as the
    // regular file it leads to.
    struct stat info {};
    ASSERT_EQ(::lstat(work.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Read(work), "new dump");
    // In the LinkAtTheTarget row this must replace the link itself. The lstat below then finds a
    // regular file at the target.
    ASSERT_TRUE(MoveIntoPlace(work, target, &failure)) << failure.reason;
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Read(target), "new dump");
  } else {
    EXPECT_EQ(file, nullptr);
    // Closes a handle that was returned against the expectation, so the failed row does not leak
    // it.
    if (file != nullptr) std::fclose(file);
    EXPECT_EQ(failure.path, dir / c.failedPath);
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
  }
  // The row's check runs after success and after failure alike.
  c.check(dir);
}

// lstat, so a link that leads to a FIFO does not count; only a FIFO at the name itself does.
bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WorkFileTest,
    ::testing::Values(
        WorkCase{"NothingThere", [](const TempFolder&) {}, "", ""},
        WorkCase{"StaleWorkFileIsReplaced",
                 [](const TempFolder& d) { d.Write("d.dmp.partial", "an older, longer dump"); }, "",
                 ""},
        WorkCase{"PlantedLinkIsRemovedNotFollowed",
                 [](const TempFolder& d) {
                   // The link at the work name leads to "precious". The check then proves that
                   // creating the work file removed the link instead of writing through it.
                   d.Write("precious", "keep me");
                   fs::create_symlink(d.Path() / "precious", d.Path() / "d.dmp.partial");
                 },
                 "", "",
                 [](const TempFolder& d) { EXPECT_EQ(Read(d.Path() / "precious"), "keep me"); }},
        WorkCase{"DanglingLinkIsRemoved",
                 [](const TempFolder& d) {
                   // Following this dangling link would create "later"; the check proves no such
                   // file appears.
                   fs::create_symlink(d.Path() / "later", d.Path() / "d.dmp.partial");
                 },
                 "", "", [](const TempFolder& d) { EXPECT_FALSE(fs::exists(d.Path() / "later")); }},
        WorkCase{"LinkAtTheTargetIsReplacedNotFollowed",
                 [](const TempFolder& d) {
                   d.Write("precious", "keep me");
                   fs::create_symlink(d.Path() / "precious", d.Path() / "d.dmp");
                 },
                 "", "",
                 [](const TempFolder& d) { EXPECT_EQ(Read(d.Path() / "precious"), "keep me"); }},
        WorkCase{"FifoAtTheTarget",
                 [](const TempFolder& d) { ASSERT_EQ(::mkfifo((d / "d.dmp").c_str(), 0600), 0); },
                 "d.dmp", "not a regular file (a FIFO)",
                 [](const TempFolder& d) {
                   // A FIFO at the target is refused before any work file is made, so no .partial
                   // file is left behind.
                   EXPECT_TRUE(IsFifo(d / "d.dmp"));
                   EXPECT_FALSE(fs::exists(d.Path() / "d.dmp.partial"));
                 }},
        WorkCase{"LinkToAFifoAtTheTarget",
                 [](const TempFolder& d) {
                   // The failure must name d.dmp, the link's own path, not the FIFO "pipe" it
                   // leads to.
                   ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
                   fs::create_symlink(d.Path() / "pipe", d.Path() / "d.dmp");
                 },
                 "d.dmp", "not a regular file (a FIFO)"},
        WorkCase{
            "FolderAtTheWorkName",
            [](const TempFolder& d) { fs::create_directories(d.Path() / "d.dmp.partial/x"); },
            "d.dmp.partial", "not a regular file (a folder)",
            [](const TempFolder& d) { EXPECT_TRUE(fs::exists(d.Path() / "d.dmp.partial/x")); }},
        WorkCase{"FifoAtTheWorkName",
                 [](const TempFolder& d) {
                   // Unlike a link or a stale regular file, a FIFO at the work name is refused and
                   // stays where it is.
                   ASSERT_EQ(::mkfifo((d / "d.dmp.partial").c_str(), 0600), 0);
                 },
                 "d.dmp.partial", "not a regular file (a FIFO)",
                 [](const TempFolder& d) { EXPECT_TRUE(IsFifo(d / "d.dmp.partial")); }}),
    [](const auto& row) { return std::string(row.param.name); });

// A missing folder or a file in the folder's place is named itself.
TEST(WorkFile, MissingFolderIsNamed) {
  TempFolder dir;
  dir.Write("file", "x");
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "No such file or directory"},
      {"file", "Not a directory"},
  };
  // For a missing folder and for a file in the folder's place, the failure names the folder and
  // not the file inside it.
  for (const auto& [folder, reason] : cases) {
    SCOPED_TRACE(folder);
    WriteFailure failure;
    std::string work;
    EXPECT_EQ(
        CreateWorkFile(dir / (folder + "/d.dmp"), dir / (folder + "/d.dmp.partial"), &failure),
        nullptr);
    EXPECT_EQ(failure.path, dir / folder);
    EXPECT_EQ(failure.reason, reason);
    // Only the path is checked for CreateWorkFileBeside; `work` receives its chosen name.
    EXPECT_EQ(CreateWorkFileBeside(dir / (folder + "/o.hvz"), &work, &failure), nullptr);
    EXPECT_EQ(failure.path, dir / folder);
  }
}

// A target that became a FIFO while the file was written is not replaced.
TEST(WorkFile, MoveRefusesATargetThatChangedMeanwhile) {
  // The work file is made while the target is absent. The target then turns into a FIFO before the
  // move.
  TempFolder dir;
  WriteFailure failure;
  std::FILE* file = CreateWorkFile(dir / "d.dmp", dir / "d.dmp.partial", &failure);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteAndFinish(file, "dump", dir / "d.dmp.partial"));
  ASSERT_EQ(::mkfifo((dir / "d.dmp").c_str(), 0600), 0);
  EXPECT_FALSE(MoveIntoPlace(dir / "d.dmp.partial", dir / "d.dmp", &failure));
  EXPECT_EQ(failure.path, dir / "d.dmp");
  // The refused move leaves both files as they were: the FIFO at the target, and the written work
  // file under its own name.
  EXPECT_TRUE(IsFifo(dir / "d.dmp"));
  EXPECT_EQ(Read(dir.Path() / "d.dmp.partial"), "dump");
}

// Work files under new names: two in one folder never share one, and each
// starts empty.
TEST(WorkFile, BesideNamesAreNew) {
  TempFolder dir;
  WriteFailure failure;
  std::string first;
  std::string second;
  std::FILE* a = CreateWorkFileBeside(dir / "o.hvz", &first, &failure);
  std::FILE* b = CreateWorkFileBeside(dir / "o.hvz", &second, &failure);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two calls for the same target get distinct names, so the two handles write separate files.
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), dir.Path());
  EXPECT_TRUE(WriteAndFinish(a, "a", first));
  EXPECT_TRUE(WriteAndFinish(b, "b", second));
  EXPECT_EQ(Read(first), "a");
  EXPECT_EQ(Read(second), "b");
}

// A folder holding o.hvz and o.cfg, with finished work files for both that MovePairIntoPlace moves
// as one pair.
class PairTest : public ::testing::Test {
 protected:
  // Two finished work files for o.hvz and o.cfg.
  void MakeWork() {
    // ASSERT_* inside this helper returns only from MakeWork, and the test goes on afterwards.
    WriteFailure failure;
    std::FILE* a = CreateWorkFileBeside(dir_ / "o.hvz", &hvzWork_, &failure);
    std::FILE* b = CreateWorkFileBeside(dir_ / "o.cfg", &cfgWork_, &failure);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WriteAndFinish(a, "new image", hvzWork_));
    ASSERT_TRUE(WriteAndFinish(b, "new list", cfgWork_));
  }
  // o.hvz is moved before o.cfg; FailedSecondMovePutsTheFirstBack relies on the second move being
  // the list's.
  bool Move(WriteFailure* failure) {
    return MovePairIntoPlace(hvzWork_, dir_ / "o.hvz", cfgWork_, dir_ / "o.cfg", failure);
  }
  // Counts every entry in the folder, leftover work files included. Comparing this count is how
  // the tests prove that no work file stayed.
  size_t Entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()));
  }
  TempFolder dir_;
  std::string hvzWork_;
  std::string cfgWork_;
};

TEST_F(PairTest, BothReplaceTheOldPair) {
  dir_.Write("o.hvz", "old image");
  dir_.Write("o.cfg", "old list");
  MakeWork();
  WriteFailure failure;
  ASSERT_TRUE(Move(&failure)) << failure.reason;
  EXPECT_EQ(Read(dir_.Path() / "o.hvz"), "new image");
  EXPECT_EQ(Read(dir_.Path() / "o.cfg"), "new list");
  // Two entries means both work files were used up by the moves.
  EXPECT_EQ(Entries(), 2u);
}

// A folder in the list's place: refused before the image is touched.
TEST_F(PairTest, FolderAtEitherTargetChangesNothing) {
  for (const char* blocked : {"o.hvz", "o.cfg"}) {
    SCOPED_TRACE(blocked);
    // Each round starts from an empty folder, because the previous round left a directory at one
    // of the names.
    fs::remove_all(dir_.Path());
    fs::create_directories(dir_.Path());
    dir_.Write("o.hvz", "old image");
    dir_.Write("o.cfg", "old list");
    // Replaces the old file at the blocked name with a directory.
    fs::remove(dir_.Path() / blocked);
    fs::create_directories(dir_.Path() / blocked);
    MakeWork();
    WriteFailure failure;
    EXPECT_FALSE(Move(&failure));
    EXPECT_EQ(failure.path, dir_ / blocked);
    EXPECT_EQ(failure.reason, "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir_.Path() / blocked));
    // The target that was not blocked must still hold its old text, so neither half of the pair
    // was moved.
    const char* other = std::string(blocked) == "o.hvz" ? "o.cfg" : "o.hvz";
    EXPECT_EQ(Read(dir_.Path() / other),
              std::string(blocked) == "o.hvz" ? "old list" : "old image");
    EXPECT_EQ(Entries(), 2u);  // no work file left
  }
}

// The second move fails after the first is done (its work file vanished):
// the first target is put back as it was, or removed when there was none.
TEST_F(PairTest, FailedSecondMovePutsTheFirstBack) {
  for (const bool hadOld : {true, false}) {
    SCOPED_TRACE(hadOld);
    fs::remove_all(dir_.Path());
    fs::create_directories(dir_.Path());
    if (hadOld) {
      dir_.Write("o.hvz", "old image");
      dir_.Write("o.cfg", "old list");
    }
    MakeWork();
    // Deleting the list's work file makes the second move fail after the image has already been
    // moved.
    fs::remove(cfgWork_);
    WriteFailure failure;
    EXPECT_FALSE(Move(&failure));
    // The failure names the target o.cfg, not the work file that vanished.
    EXPECT_EQ(failure.path, dir_ / "o.cfg");
    EXPECT_EQ(failure.reason, "No such file or directory");
    if (hadOld) {
      EXPECT_EQ(Read(dir_.Path() / "o.hvz"), "old image");
      EXPECT_EQ(Read(dir_.Path() / "o.cfg"), "old list");
      EXPECT_EQ(Entries(), 2u);
    } else {
      // With no old pair, the moved image is removed again and no work file stays, so the folder
      // is empty.
      EXPECT_EQ(Entries(), 0u);
    }
  }
}

}  // namespace
}  // namespace qnv::platform
