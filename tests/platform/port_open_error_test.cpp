/*
 * Checks the text a failed port open gives the operator: PortOpenHint is driven through a table of
 * errno values and facts, then real opens by SerialPort on temporary files and pseudo-terminals
 * must yield the system's error text as the first line and advice naming the path, group or
 * holders after it. ProcessesHoldingDevice is checked against a holder in this process, a forked
 * child, a foreign holder, files nobody holds and a fake process tree. Tests that need root, or
 * need not to be root, skip themselves on the wrong user.
 */
#include "platform/port_open_error.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/serial_port.h"
#include "tests/support/foreign_holder.h"
#include "tests/support/pty_pair.h"

namespace qnv::platform {
namespace {

using qnv::test::PtyPair;

// One table row: an errno and the facts passed to PortOpenHint, plus the substrings the hint must
// contain; an empty list means the hint must be exactly empty.
struct HintCase {
  const char* name;
  int err;
  PortOpenFacts facts;
  std::vector<const char*> contains;  // every one must appear
};

// Lets gtest print a failing case by its row name instead of dumping the struct's bytes.
void PrintTo(const HintCase& c, std::ostream* os) {
  *os << c.name;
}

class PortOpenHintTable : public ::testing::TestWithParam<HintCase> {};

TEST_P(PortOpenHintTable, SaysWhatToDo) {
  const HintCase& c = GetParam();
  const std::string hint = PortOpenHint("/dev/ttyUSB0", c.err, c.facts);
  // Only the EIO row has no substrings: an error without advice must add no text at all.
  if (c.contains.empty()) {
    EXPECT_EQ(hint, "");
    return;
  }
  for (const char* part : c.contains) EXPECT_NE(hint.find(part), std::string::npos) << hint;
  // The hint must end with its last sentence, not with a newline.
  EXPECT_NE(hint.back(), '\n');
}

// Facts are {owning group, holders}. A holder with an empty command is shown as a bare "pid 99",
// as the two-holder row expects. The last lambda names each generated test after its row, e.g.
// Errors/PortOpenHintTable.SaysWhatToDo/Missing.
INSTANTIATE_TEST_SUITE_P(
    Errors, PortOpenHintTable,
    ::testing::Values(
        HintCase{"NoPermissionGroupDialout",
                 EACCES,
                 {"dialout", {}},
                 {"/dev/ttyUSB0", "group 'dialout'", "sudo usermod -aG dialout $USER",
                  "log out and in"}},
        HintCase{"NoPermissionGroupUucp", EACCES, {"uucp", {}}, {"sudo usermod -aG uucp $USER"}},
        HintCase{"NoPermissionRootOwned", EACCES, {"root", {}}, {"ask the administrator"}},
        HintCase{"NoPermissionGroupUnknown", EACCES, {}, {"ask the administrator"}},
        HintCase{"BusyHeldByTwo",
                 EBUSY,
                 {"", {{1234, "minicom"}, {99, ""}}},
                 {"/dev/ttyUSB0 is busy", "pid 1234 (minicom), pid 99 has it open"}},
        HintCase{"BusyHolderUnseen", EBUSY, {}, {"is busy", "another program"}},
        HintCase{"Missing", ENOENT, {}, {"is not there", "qnvdl-cli ports"}},
        HintCase{"NotATerminal", ENOTTY, {}, {"not a serial device"}},
        HintCase{"OtherErrorsAddNothing", EIO, {}, {}}),
    [](const ::testing::TestParamInfo<HintCase>& param) { return std::string(param.param.name); });

// With no newline, find returns npos, and substr takes the whole text.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(PortOpenError, UnreadableDeviceNamesItsGroup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any file: permissions cannot be refused";
  char path[] = "/tmp/qnv-locked-port-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Mode 0 makes any open by a non-root user fail with EACCES.
  ASSERT_EQ(::chmod(path, 0), 0);
  SerialPort port;
  std::string error;
  EXPECT_FALSE(port.Open(path, &error));
  ::unlink(path);
  EXPECT_EQ(FirstLine(error), "Permission denied");
  EXPECT_NE(error.find(std::string(path) + ": it belongs to the group"), std::string::npos)
      << error;
}

// The same as root: a child that has given up root for "nobody" opens a
// device node stand-in owned by the group dialout.
TEST(PortOpenError, RefusedPermissionNamesTheOwningGroupAndHowToJoinIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another group";
  const struct group* dialout = ::getgrnam("dialout");
  const struct passwd* nobody = ::getpwnam("nobody");
  if (!dialout || !nobody) GTEST_SKIP() << "no group dialout or user nobody here";
  char path[] = "/tmp/qnv-dialout-port-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Owned by root and group dialout with mode 0660: only root and dialout members may open it, and
  // "nobody" is neither.
  ASSERT_EQ(::chown(path, 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(path, 0660), 0);

  // The child sends its error text through the pipe, because expectations checked in a forked
  // child never reach the parent's results.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Stays as the text if dropping root fails, so the parent's checks fail and show why.
    std::string error = "could not become nobody";
    // setgroups drops root's supplementary groups, which might include dialout; setgid must come
    // before setuid, as the process can no longer change its group once it is "nobody".
    if (::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
        ::setuid(nobody->pw_uid) == 0) {
      SerialPort port;
      error.clear();
      if (port.Open(path, &error)) error = "opened";
    }
    (void)!::write(pipeFds[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string error;
  char buffer[512];
  // Reads until end of file: the parent closed its write end, so the read ends once the child
  // exits.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  ::unlink(path);

  EXPECT_EQ(FirstLine(error), "Permission denied") << error;
  EXPECT_NE(error.find(std::string(path) + ": it belongs to the group 'dialout'"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("sudo usermod -aG dialout $USER"), std::string::npos) << error;
}

// A port opened exclusively, here and in a child process: the message names
// whoever holds it.
TEST(PortOpenError, BusyPortNamesTheProcessesHoldingIt) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  {
    // While holder has the port open exclusively, a second open in the same process is refused,
    // and the message names this very process.
    SerialPort holder;
    std::string error;
    ASSERT_TRUE(holder.Open(pty.SlavePath(), &error)) << error;
    SerialPort second;
    EXPECT_FALSE(second.Open(pty.SlavePath(), &error));
    EXPECT_EQ(FirstLine(error), "Device or resource busy");
    EXPECT_NE(error.find("pid " + std::to_string(::getpid()) + " ("), std::string::npos) << error;
  }

  // ready tells the parent that the child has its open done; release keeps the child holding the
  // port until the parent has checked.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The test's own end of the cable stays open in the parent: for this
    // child it is no other program.
    SerialPort port;
    std::string childError;
    const char opened = port.Open(pty.SlavePath(), &childError, PortSharing::Shared) ? 'y' : 'n';
    (void)!::write(ready[1], &opened, 1);
    char done;
    (void)!::read(release[0], &done, 1);
    ::_exit(0);
  }
  char opened = 'n';
  // Blocks until the child has tried its open, so the check below cannot run before it holds the
  // port.
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ASSERT_EQ(opened, 'y');

  SerialPort port;
  std::string error;
  EXPECT_FALSE(port.Open(pty.SlavePath(), &error));
  EXPECT_EQ(FirstLine(error), "Device or resource busy");
  EXPECT_NE(error.find("pid " + std::to_string(child) + " ("), std::string::npos) << error;
  // The child must also show up in the raw holder list, not just in the message.
  const auto holders = ProcessesHoldingDevice(pty.SlavePath());
  EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                          [child](const PortHolder& h) { return h.pid == child; }));

  (void)!::write(release[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Closes both ends of both pipes, including those the child already used.
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// A program that holds the device without a lock (a terminal program, a
// modem manager) would read the phone's answers too: the port is refused,
// naming it, unless the operator allowed sharing. This process's own
// descriptors (here the test's end of the cable) are no other program.
TEST(PortOpenError, APortAnotherProgramHoldsIsRefusedUnlessShared) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  std::string error;
  {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), &error)) << error;
  }

  const qnv::test::ForeignHolder holder(pty.SlavePath());
  ASSERT_GT(holder.Pid(), 0);
  SerialPort port;
  EXPECT_FALSE(port.Open(pty.SlavePath(), &error));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(FirstLine(error), "Device or resource busy");
  EXPECT_NE(error.find(pty.SlavePath() + " is busy: pid " + std::to_string(holder.Pid()) + " (" +
                       qnv::test::ForeignHolder::kCommand + ") has it open"),
            std::string::npos)
      << error;
  // This process holds the master end, but the message must not list it as a holder.
  EXPECT_EQ(error.find("pid " + std::to_string(::getpid())), std::string::npos) << error;

  // The same open with PortSharing::Shared succeeds although the foreign holder still has the
  // device.
  const bool shared = port.Open(pty.SlavePath(), &error, PortSharing::Shared);
  EXPECT_TRUE(shared) << error;
}

TEST(PortOpenError, NoHolderForAFileNobodyHasOpen) {
  // A path that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(ProcessesHoldingDevice("/no/such/device").empty());
  char path[] = "/tmp/qnv-unheld-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(ProcessesHoldingDevice(path).empty());
  ::unlink(path);
}

// A process names itself: its name reaches the operator only as printable text.
TEST(PortOpenError, AHoldersNameCannotSteerTheTerminal) {
  // Builds a fake process tree in a temporary folder: pid 42 and "self" each have fd 3 linked to
  // the device, and pid 42's command name holds control bytes.
  char root[] = "/tmp/qnv-proc-XXXXXX";
  ASSERT_NE(::mkdtemp(root), nullptr);
  const std::string proc = root;
  const std::string device = proc + "/device";
  std::ofstream(device) << "x";
  for (const char* dir : {"/proc", "/proc/42", "/proc/42/fd", "/proc/self", "/proc/self/fd"})
    ASSERT_EQ(::mkdir((proc + dir).c_str(), 0755), 0) << dir;
  ASSERT_EQ(::symlink(device.c_str(), (proc + "/proc/42/fd/3").c_str()), 0);
  ASSERT_EQ(::symlink(device.c_str(), (proc + "/proc/self/fd/3").c_str()), 0);
  std::ofstream(proc + "/proc/42/comm") << "evil\x1b[2J\x07name\n";

  // The second argument points the scan at the fake tree instead of the real /proc.
  const std::vector<PortHolder> holders = ProcessesHoldingDevice(device, proc + "/proc");
  ASSERT_EQ(holders.size(), 1u);  // "self" is no process number
  EXPECT_EQ(holders[0].pid, 42);
  // Each control byte becomes '?' and the trailing newline is dropped.
  EXPECT_EQ(holders[0].command, "evil?[2J?name");
  std::filesystem::remove_all(proc);
}

}  // namespace
}  // namespace qnv::platform
