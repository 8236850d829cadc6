#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qnv::sim {

// The phone's file system as the tool builds it: directories, files with
// their contents, versions and the time the tool set. Paths are kept in a
// clean relative form ("dir/sub/file") so that exporting them can never
// leave the export folder.
class FileSystemModel {
 public:
  // Turns a name from the wire (UTF-8, '/' or '\' separators, an optional
  // leading separator meaning the phone's root) into a clean relative path.
  // Refuses empty names, ".", "..", drive letters, control characters and
  // components that are too long. On refusal *why says what was wrong.
  static bool CleanName(const std::string& raw, std::string* clean, std::string* why);

  void Format();  // empty, formatted, unmounted

  bool formatted = false;
  bool mounted = false;
  std::set<std::string> directories;
  std::map<std::string, std::vector<uint8_t>> files;
  std::string version;         // 16 bytes as sent
  std::string releaseVersion;  // 12 bytes, "" when none
  std::string timeText;        // "YYYY-MM-DD hh:mm:ss" of the time record
  uint32_t announcedChecksum = 0;

  // Writes the tree under dir (created if missing) and marks the folder as
  // an export; replaces what an earlier export left there, and refuses a
  // folder that holds anything else.
  bool Export(const std::string& dir, std::string* error) const;
  // Keeps the tree (and versions) in dir/fs and dir/fs.txt.
  bool Save(const std::string& dir, std::string* error) const;
  bool Load(const std::string& dir, std::string* error);
};

}  // namespace qnv::sim
