#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/regular_file.h"
#include "platform/text_format.h"

// Byte strings as they are: no wide-character build, no UTF conversion.
// The templates are instantiated here, so nothing links against a library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace qnv::platform {

namespace {

// Case-insensitive names; one value per name.
using IniFile = CSimpleIniA;

void Load(const std::string& path, IniFile& ini) {
  ini.SetUnicode(false);
  ini.SetMultiKey(false);
  // Only a regular file is read: a missing one, a folder, a FIFO or a device
  // is an empty store (a FIFO would hang the read, a folder fools the parser).
  std::string text;
  if (ReadWholeRegularFile(path, kMaxProfileSize, text) == FileStatus::Ok) ini.LoadData(text);
}

// Serialises read-change-replace between processes: an exclusive lock on
// "<file>.lock" beside the settings file (the file itself is replaced, so a
// lock on it would not outlive the first writer's rename).
class WriteLock {
 public:
  explicit WriteLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_;
};

enum class Replaced { Yes, Failed, ReadOnly };

Replaced ReplaceFile(const std::string& path, const std::string& data) {
  // A file the user made read-only stays as it is; a replaced file keeps its mode.
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return Replaced::Failed;
    if ((old.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return Replaced::ReadOnly;
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Replaced::Failed;  // a path that cannot be checked is not overwritten
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Replaced::Failed;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const bool written = done == data.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Replaced::Failed;
  }
  return Replaced::Yes;
}

// Loads the file under the write lock, lets `change` edit it (false: the
// change failed) and replaces the file.
template <class Change>
Replaced Store(const std::string& path, Change change) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const WriteLock lock(path);
  IniFile ini;
  Load(path, ini);
  if (!change(ini)) return Replaced::Failed;
  // "name=value" without blanks, the way operators write the file by hand.
  ini.SetSpaces(false);
  std::string data;
  if (ini.Save(data) < 0) return Replaced::Failed;
  return ReplaceFile(path, data);
}

}  // namespace

int Profile::GetInt(std::string_view section, std::string_view name, int defaultValue) const {
  IniFile ini;
  Load(path_, ini);
  const std::string s(section), n(name);
  const char* text = ini.GetValue(s.c_str(), n.c_str(), nullptr);
  if (!text) return defaultValue;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::string Profile::GetString(std::string_view section, std::string_view name,
                               std::string_view defaultValue) const {
  IniFile ini;
  Load(path_, ini);
  const std::string s(section), n(name), d(defaultValue);
  return ini.GetValue(s.c_str(), n.c_str(), d.c_str());
}

std::map<std::string, std::string> Profile::GetSection(std::string_view section) const {
  IniFile ini;
  Load(path_, ini);
  const std::string s(section);
  std::map<std::string, std::string> values;
  IniFile::TNamesDepend keys;
  ini.GetAllKeys(s.c_str(), keys);
  for (const auto& key : keys) {
    values[key.pItem] = ini.GetValue(s.c_str(), key.pItem, "");
  }
  return values;
}

bool Profile::WriteInt(std::string_view section, std::string_view name, int value) {
  return WriteString(section, name, std::to_string(value));
}

bool Profile::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  const std::string s(section), n(name), v(value);
  return Stored(static_cast<int>(Store(
      path_, [&](IniFile& ini) { return ini.SetValue(s.c_str(), n.c_str(), v.c_str()) >= 0; })));
}

bool Profile::ReplaceSection(std::string_view section,
                             const std::map<std::string, std::string>& values) {
  return Stored(static_cast<int>(Store(path_, [&](IniFile& ini) {
    // The section keeps the spelling the file gives it.
    std::string s(section);
    IniFile::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& existing : sections) {
      if (FoldCase(existing.pItem) == FoldCase(section)) s = existing.pItem;
    }
    ini.Delete(s.c_str(), nullptr, true);
    for (const auto& [name, value] : values) {
      if (ini.SetValue(s.c_str(), name.c_str(), value.c_str()) < 0) return false;
    }
    return true;
  })));
}

bool Profile::Stored(int outcome) {
  const auto replaced = static_cast<Replaced>(outcome);
  if (replaced == Replaced::ReadOnly && !warnedReadOnly_) {
    warnedReadOnly_ = true;
    std::fprintf(stderr, "warning: the settings file '%s' is read-only; settings are not saved\n",
                 path_.c_str());
  }
  return replaced == Replaced::Yes;
}

std::string DefaultProfilePath(std::string_view baseName) {
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && home[0] ? home : ".") + "/.config";
  }
  return folder + "/" + std::string(baseName) + ".INI";
}

}  // namespace qnv::platform
