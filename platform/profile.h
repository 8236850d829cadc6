#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qnv::platform {

// Settings files longer than this are not read.
inline constexpr uint64_t kMaxProfileSize = 16u << 20;

// A small INI settings file. Section and value names are compared without
// regard to case. Every read loads the file again and every write rewrites it
// at once (through a temporary file and a rename, so a crash never leaves a
// half-written file); the file and its folder are created by the first write.
// Only a regular file is read: anything else reads as an empty file. Writers
// in several processes take turns (a lock file beside the settings file), so
// none loses another's value. A read-only file is never replaced.
class Profile {
 public:
  explicit Profile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The stored decimal text as an int (leading blanks, an optional sign and
  // the digits that follow; no digits reads as 0), or defaultValue when the
  // name is absent.
  int GetInt(std::string_view section, std::string_view name, int defaultValue) const;
  std::string GetString(std::string_view section, std::string_view name,
                        std::string_view defaultValue) const;
  // All names and values of a section (empty when it is absent).
  std::map<std::string, std::string> GetSection(std::string_view section) const;

  // False when the file could not be written; the old file then stays as it
  // was. The first write refused because the file is read-only warns on
  // standard error.
  bool WriteInt(std::string_view section, std::string_view name, int value);
  bool WriteString(std::string_view section, std::string_view name, std::string_view value);
  // The section holds exactly `values` afterwards (no values: it is gone).
  bool ReplaceSection(std::string_view section, const std::map<std::string, std::string>& values);

 private:
  // Warns once about a read-only file; true when the file was replaced.
  bool Stored(int outcome);

  std::string path_;
  bool warnedReadOnly_ = false;
};

// "<config folder>/<baseName>.INI": the config folder is $XDG_CONFIG_HOME when
// it is set to an absolute path, otherwise $HOME/.config. On Windows
// "<application data>\qnvdl\<baseName>.INI", the application data folder
// being %APPDATA% when it is set to an absolute path, otherwise the user's
// roaming one.
std::string DefaultProfilePath(std::string_view baseName);

}  // namespace qnv::platform
