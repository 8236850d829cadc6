/*
 * Cleans phone paths from the wire into relative form, and writes, saves and reloads the
 * file-system model on disk. CleanName is the gate every stored path passes, so WriteTree can join
 * paths to a root without leaving it. Export writes the tree into a folder directly. Save writes
 * the tree under dir/fs, plus a line-based dir/fs.txt listing the flag, checksum, time,
 * directories and files. Load reads fs.txt back, cleans each name again and pulls each file's
 * bytes from dir/fs.
 */
#include "sim/file_system.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qnv::sim {

namespace fs = std::filesystem;

bool FileSystemModel::CleanName(const std::string& raw, std::string* clean, std::string* why) {
  std::string name = raw;
  while (!name.empty() && name.back() == '\0') name.pop_back();
  if (name.find('\0') != std::string::npos) {
    *why = "NUL inside the name";
    return false;
  }
  for (char& c : name) {
    // Backslashes become '/' first, so "a\b" and "a/b" clean to the same path.
    if (c == '\\') c = '/';
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      *why = "control character in the name";
      return false;
    }
    if (c == ':') {
      *why = "drive letter or ':' in the name";
      return false;
    }
  }
  // One leading separator is the phone's root; more is not a phone path.
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  std::string out;
  std::istringstream parts(name);
  std::string part;
  bool trailing = !name.empty() && name.back() == '/';
  // getline yields each component between '/' separators; a doubled '/' yields an empty one and is
  // refused, while a single trailing '/' yields no extra component, so "dir/" cleans to "dir".
  while (std::getline(parts, part, '/')) {
    if (part.empty()) {
      *why = "empty path component";
      return false;
    }
    if (part == "." || part == "..") {
      *why = "'" + part + "' in the name";
      return false;
    }
    if (part.size() > 255) {
      *why = "path component longer than 255 bytes";
      return false;
    }
    // Components are rejoined with single '/': "/a\b.txt" ends as "a/b.txt".
    if (!out.empty()) out.push_back('/');
    out += part;
  }
  // A name of only "/" or only NULs arrives here empty.
  if (out.empty()) {
    *why = "empty name";
    return false;
  }
  (void)trailing;
  *clean = out;
  return true;
}

void FileSystemModel::Format() {
  // Leaves the model formatted but unmounted, so PhoneCore refuses names until a mount follows.
  formatted = true;
  mounted = false;
  directories.clear();
  files.clear();
  version.clear();
  releaseVersion.clear();
  timeText.clear();
  announcedChecksum = 0;
}

namespace {

// Marks a folder this program writes and may therefore empty again.
constexpr const char* kMarker = ".qnvsim-export";

bool WriteTree(const fs::path& root, const std::set<std::string>& dirs,
               const std::map<std::string, std::vector<uint8_t>>& files, std::string* error) {
  std::error_code ec;
  // symlink_status looks at the root itself and not at a link's target, so a symbolic link at the
  // root counts as not a folder.
  if (fs::exists(fs::symlink_status(root, ec))) {
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
      if (error) *error = root.string() + " is not a folder";
      return false;
    }
    // A folder holding the marker from an earlier export may be emptied; an empty folder is also
    // taken.
    const bool ours = fs::exists(root / kMarker, ec);
    if (!ours && !fs::is_empty(root, ec)) {
      // Never empty a folder someone else filled.
      if (error)
        *error = root.string() + " holds files not written by qnvsim; choose an empty folder";
      return false;
    }
    for (const auto& entry : fs::directory_iterator(root, ec)) {
      // Every entry except the marker is removed, folders included.
      if (entry.path().filename() != kMarker) fs::remove_all(entry.path(), ec);
    }
  }
  fs::create_directories(root, ec);
  // The marker is written on every export, so the next export may empty the folder again.
  std::ofstream(root / kMarker) << "written by qnvsim; emptied on every export\n";
  if (ec) {
    if (error) *error = root.string() + ": " + ec.message();
    return false;
  }
  // Every path was cleaned when it arrived, so root / path stays below root.
  for (const std::string& d : dirs) {
    fs::create_directories(root / d, ec);
    if (ec) {
      if (error) *error = (root / d).string() + ": " + ec.message();
      return false;
    }
  }
  for (const auto& [path, data] : files) {
    const fs::path target = root / path;
    // Parents are created for each file, so a file still gets its folder when that folder is not
    // in dirs.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) {
      if (error) *error = target.string() + ": cannot be written";
      return false;
    }
  }
  return true;
}

}  // namespace

bool FileSystemModel::Export(const std::string& dir, std::string* error) const {
  return WriteTree(fs::path(dir), directories, files, error);
}

bool FileSystemModel::Save(const std::string& dir, std::string* error) const {
  if (!WriteTree(fs::path(dir) / "fs", directories, files, error)) return false;
  // Each line is "key value"; Load splits at the first space, so names containing spaces read back
  // whole.
  std::ofstream meta(fs::path(dir) / "fs.txt", std::ios::trunc);
  meta << "formatted " << (formatted ? 1 : 0) << "\n";
  meta << "checksum " << announcedChecksum << "\n";
  meta << "time " << timeText << "\n";
  for (const std::string& d : directories) meta << "dir " << d << "\n";
  for (const auto& entry : files) meta << "file " << entry.first << "\n";
  return static_cast<bool>(meta);
}

bool FileSystemModel::Load(const std::string& dir, std::string* error) {
  std::ifstream meta(fs::path(dir) / "fs.txt");
  if (!meta) return true;  // nothing kept yet
  std::string line;
  while (std::getline(meta, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    std::string clean, why;
    if (key == "formatted") {
      // Any value but "1" reads as unformatted.
      formatted = value == "1";
    } else if (key == "checksum") {
      announcedChecksum = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "time") {
      timeText = value;
    } else if (key == "dir" && CleanName(value, &clean, &why)) {
      directories.insert(clean);
    } else if (key == "file" && CleanName(value, &clean, &why)) {
      std::ifstream in(fs::path(dir) / "fs" / clean, std::ios::binary);
      // A listed file missing under dir/fs fails the whole load, and the model keeps what earlier
      // lines set.
      if (!in) {
        if (error) *error = "kept file system misses " + clean;
        return false;
      }
      files[clean].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return true;
}

}  // namespace qnv::sim
