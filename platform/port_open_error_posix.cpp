/*
 * Explains why opening a serial device failed on POSIX systems. GatherPortOpenFacts looks up only
 * what the error calls for: the device's group name for a refused permission, or the processes
 * holding it when it is busy, found by stat-ing every descriptor of every numeric entry under the
 * proc root. PortOpenHint turns the error and those facts into advice, and PortOpenErrorText puts
 * the system's message first with the hint on the line below. Each call reads the file system
 * afresh.
 */
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/port_open_error.h"

namespace qnv::platform {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Character devices match by device number, so two different nodes for the same tty count as
  // one; any other file needs the same filesystem and inode.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A process picks its own name: anything but printable ASCII is shown as '?',
// so the name cannot steer the operator's terminal.
std::string CommandOf(const std::string& pidDir) {
  std::ifstream in(pidDir + "/comm");
  std::string command;
  // An unreadable comm file leaves the line empty, so the command is empty too; only its first
  // line is read.
  std::getline(in, command);
  for (char& c : command) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return command;
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  // A gid with no entry, or one whose entry does not fit the 16 KiB buffer, gives an empty name.
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
  return found->gr_name;
}

// The holders of devicePath but the process skipPid (0: none skipped).
std::vector<PortHolder> HoldersOf(const std::string& devicePath, const std::string& procRoot,
                                  int skipPid) {
  std::vector<PortHolder> holders;
  struct stat device;
  // A device path that cannot be stat-ed yields no holders at all.
  if (::stat(devicePath.c_str(), &device) != 0) return holders;
  DIR* proc = ::opendir(procRoot.c_str());
  if (!proc) return holders;
  while (const dirent* entry = ::readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const int pid = std::stoi(entry->d_name);
    if (pid == skipPid) continue;
    const std::string pidDir = procRoot + "/" + entry->d_name;
    DIR* fds = ::opendir((pidDir + "/fd").c_str());
    if (!fds) continue;  // another user's process, or it has ended
    bool holds = false;
    while (const dirent* fd = ::readdir(fds)) {
      if (!AllDigits(fd->d_name)) continue;
      struct stat target;
      // stat follows the descriptor link to the file it has open; relative
      // to the open folder, so the path is not walked again for every one.
      if (::fstatat(::dirfd(fds), fd->d_name, &target, 0) == 0 && SameFile(device, target)) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    // One matching descriptor is enough; the command is read only for processes that hold the
    // device.
    if (holds) holders.push_back({pid, CommandOf(pidDir)});
  }
  ::closedir(proc);
  // readdir gives entries in no set order; sorting by pid makes the list, and so the messages,
  // repeatable.
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

}  // namespace

std::string ProcessCommand(int pid, const std::string& procRoot) {
  return CommandOf(procRoot + "/" + std::to_string(pid));
}

std::vector<PortHolder> ProcessesHoldingDevice(const std::string& devicePath,
                                               const std::string& procRoot) {
  return HoldersOf(devicePath, procRoot, 0);
}

std::vector<PortHolder> OtherProcessesHoldingDevice(const std::string& devicePath,
                                                    const std::string& procRoot) {
  return HoldersOf(devicePath, procRoot, static_cast<int>(::getpid()));
}

PortOpenFacts GatherPortOpenFacts(const std::string& devicePath, int err,
                                  const std::string& procRoot) {
  PortOpenFacts facts;
  // Errors other than these three leave both facts empty.
  if (err == EACCES || err == EPERM) {
    struct stat device;
    if (::stat(devicePath.c_str(), &device) == 0) facts.group = GroupName(device.st_gid);
  } else if (err == EBUSY) {
    facts.holders = ProcessesHoldingDevice(devicePath, procRoot);
  }
  return facts;
}

std::string PortOpenHint(const std::string& devicePath, int err, const PortOpenFacts& facts) {
  switch (err) {
    case EACCES:
    case EPERM:
      // root (gid 0) owned devices are not opened up by joining a group.
      if (facts.group.empty() || facts.group == "root") {
        return "You may not open " + devicePath +
               "; ask the administrator for read and write access to it.";
      }
      // e.g. group "dialout" is named on the first line and "sudo usermod -aG dialout $USER" is
      // suggested on the second.
      return "You may not open " + devicePath + ": it belongs to the group '" + facts.group +
             "'.\nJoin the group with: sudo usermod -aG " + facts.group +
             " $USER  (then log out and in again)";
    case EBUSY:
      // No holders also happens when the holder is another user's process, whose descriptors
      // cannot be listed.
      if (facts.holders.empty()) {
        return devicePath +
               " is busy: another program has it open exclusively; close that program and try "
               "again.";
      }
      return devicePath + " is busy: " + HolderList(facts.holders) +
             " has it open; close that program and try again.";
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return devicePath +
             " is not there: check the cable and the port map (the Ports... button or "
             "'qnvdl-cli ports' list the serial devices).";
    case ENOTTY:
      return devicePath + " is not a serial device.";
    // Errors without advice give no hint, so PortOpenErrorText shows the system's message alone.
    default:
      return "";
  }
}

std::string PortOpenErrorText(const std::string& devicePath, int err) {
  // Looks in the real /proc, unlike the three-argument form, which uses facts the caller already
  // gathered.
  return PortOpenErrorText(devicePath, err, GatherPortOpenFacts(devicePath, err, "/proc"));
}

std::string PortOpenErrorText(const std::string& devicePath, int err, const PortOpenFacts& facts) {
  // err is read as an errno value through the generic category.
  std::string text = std::generic_category().message(err);
  const std::string hint = PortOpenHint(devicePath, err, facts);
  if (!hint.empty()) text += "\n" + hint;
  return text;
}

}  // namespace qnv::platform
