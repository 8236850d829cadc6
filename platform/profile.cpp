#include "platform/profile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/profile_backend.h"
#include "platform/regular_file.h"
#include "platform/text_format.h"

// Byte strings as they are: no wide-character build, no UTF conversion.
// The templates are instantiated here, so nothing links against a library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace qnv::platform {

namespace {

using profile_backend::Replaced;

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

// Loads the file under the write lock, lets `change` edit it (false: the
// change failed) and replaces the file.
template <class Change>
Replaced Store(const std::string& path, Change change) {
  profile_backend::CreateFolderOf(path);
  const profile_backend::WriteLock lock(path);
  IniFile ini;
  Load(path, ini);
  if (!change(ini)) return Replaced::Failed;
  // "name=value" without blanks, the way operators write the file by hand.
  ini.SetSpaces(false);
  std::string data;
  if (ini.Save(data) < 0) return Replaced::Failed;
  return profile_backend::Rewrite(path, data);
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

}  // namespace qnv::platform
