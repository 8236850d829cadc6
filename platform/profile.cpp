#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/regular_file.h"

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

bool ReplaceFile(const std::string& path, const std::string& data) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // Only a regular file or none is replaced; a path that cannot be checked
  // (a symlink loop) is not overwritten.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 ? !S_ISREG(old.st_mode) : errno != ENOENT) return false;

  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const bool written = done == data.size() && ::fsync(fd) == 0;
  ::fchmod(fd, 0644);
  if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool Store(const std::string& path, std::string_view section, std::string_view name,
           std::string_view value) {
  IniFile ini;
  Load(path, ini);
  const std::string s(section), n(name), v(value);
  if (ini.SetValue(s.c_str(), n.c_str(), v.c_str()) < 0) return false;
  std::string data;
  if (ini.Save(data) < 0) return false;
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
  return Store(path_, section, name, std::to_string(value));
}

bool Profile::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  return Store(path_, section, name, value);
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
