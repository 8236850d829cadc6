/*
 * Turns a folder tree into the phone's file-system image and its content list. PackFolder checks
 * the version texts, the code page and the paths, then a Packer walks the tree into a Tree that
 * holds directory entries, file entries with their sizes, and the running byte total. WriteImage
 * copies the files back to back in the Tree's file order, and ListText writes the list in that
 * same order, so the list's sizes locate each file in the image. WritePair writes both into work
 * files and moves them onto the targets only at the end; any refusal returns before that move.
 */
#include "fscontent/fs_packer.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fscontent/content_list.h"
#include "platform/output_file.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"

namespace qnv {
namespace {

namespace fs = std::filesystem;

// An entry of the walk; only file entries get a size, so directory entries keep 0.
struct TreeEntry {
  fs::path source;       // where the bytes come from (a link's target)
  std::string listName;  // in the code page, '\' between parts
  uint64_t size = 0;
};

// Filled by one walk, in walk order. bytes is the sum of the file sizes and is checked against
// FS_IMAGE_LIMIT after each file is added, so the walk stops as soon as the limit is passed.
struct Tree {
  std::vector<TreeEntry> directories;
  std::vector<TreeEntry> files;
  uint64_t bytes = 0;
};

// Holds the canonical root that links are judged against. The options are held by reference, so
// they must outlive the Packer, as they do in PackFolder.
class Packer {
 public:
  Packer(const fs::path& root, const PackOptions& options) : root_(root), options_(options) {}

  // Walks the tree; the first refusal ends it.
  bool Walk(Tree& tree, std::string& error) { return WalkFolder(root_, "", tree, error); }

 private:
  bool WalkFolder(const fs::path& folder, const std::string& relative, Tree& tree,
                  std::string& error);
  bool CheckName(const fs::path& path, const std::string& utf8, size_t limit, std::string& listName,
                 std::string& error) const;
  bool InsideRoot(const fs::path& target) const;

  fs::path root_;
  const PackOptions& options_;
};

// Every refusal text has the form "name: reason", e.g. "docs/a.txt: changed while it was packed".
std::string Refusal(const std::string& name, const std::string& why) {
  return name + ": " + why;
}

std::string Refusal(const fs::path& path, const std::string& why) {
  return Refusal(platform::PathText(path), why);
}

// True only when target lies strictly below the root. An empty relative path (no common root), one
// starting with "..", or "." (the root itself) count as outside. Example with root /r: /r/a/b
// gives "a/b" and is inside; /x gives "../x" and is outside.
bool Packer::InsideRoot(const fs::path& target) const {
  const fs::path rel = target.lexically_relative(root_);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Checks the characters of the last component only, because the parent parts were checked when
// their own folders were walked. The lengths are measured on the whole relative path utf8.
// listName is set only when every check passes.
bool Packer::CheckName(const fs::path& path, const std::string& utf8, size_t limit,
                       std::string& listName, std::string& error) const {
  for (char c : platform::PathText(path.filename())) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass here, so multi-byte UTF-8 names reach the conversion below.
    if (byte < 0x20 || byte == 0x7F) {
      error = Refusal(path, "name holds a control character");
      return false;
    }
    if (c == '\\') {
      error = Refusal(path, "name holds '\\', the phone's path separator");
      return false;
    }
    // Every content-list keyword holds ':', so no name can pass for one.
    if (c == ':') {
      error = Refusal(path, "name holds ':', which the phone's file system does not take");
      return false;
    }
  }
  // The UTF-8 length is checked before conversion and the converted length after it, because a
  // code page can take a different number of bytes for the same name.
  if (utf8.size() > limit) {
    error = Refusal(path, "path is " + std::to_string(utf8.size()) +
                              " bytes in UTF-8; the phone takes at most " + std::to_string(limit));
    return false;
  }
  const auto converted = platform::Utf8ToCodePage(utf8, options_.codePage);
  // An empty result means the name does not convert, and it is refused.
  if (!converted) {
    error = Refusal(path, "name does not convert to code page " + options_.codePage);
    return false;
  }
  if (converted->size() > NAME_BUFFER_SIZE - 1) {
    error = Refusal(path, "path is " + std::to_string(converted->size()) + " bytes in " +
                              options_.codePage + "; the phone takes at most 499");
    return false;
  }
  listName = *converted;
  return true;
}

// Lists and sorts one folder's children, records each one, then recurses into the subfolders it
// found. The first refusal returns false with error set and leaves the tree partly filled.
bool Packer::WalkFolder(const fs::path& folder, const std::string& relative, Tree& tree,
                        std::string& error) {
  std::error_code ec;
  std::vector<fs::path> children;
  // The increment with an error code stops the loop at the first listing error instead of
  // throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  if (ec) {
    error = Refusal(folder, ec.message());
    return false;
  }
  // Sorting makes the order of the list and the image independent of the order in which the file
  // system lists entries; paths compare element by element.
  std::sort(children.begin(), children.end());

  std::vector<std::pair<fs::path, std::string>> subfolders;
  for (const fs::path& child : children) {
    const std::string name = platform::PathText(child.filename());
    // Example: under relative "docs", the child "a.txt" gives "docs\a.txt"; in the root folder it
    // is just "a.txt".
    const std::string utf8 = relative.empty() ? name : relative + "\\" + name;
    fs::path source = child;
    // symlink_status looks at the entry itself, not at what a link names, so links are caught
    // before anything follows them.
    fs::file_status status = fs::symlink_status(child, ec);
    if (ec) {
      // Gone since the folder was listed, or cannot be looked at.
      error = Refusal(child, ec.message());
      return false;
    }
    if (fs::is_symlink(status)) {
      fs::path target = fs::read_symlink(child, ec);
      // A relative target is read from the link's own folder, so it is joined to that folder
      // before it is resolved.
      if (!ec && target.is_relative()) target = child.parent_path() / target;
      // Resolving removes ".", ".." and further links, so InsideRoot's lexical comparison with the
      // canonical root cannot be led out by a path such as "x/../../y".
      if (!ec) target = fs::weakly_canonical(target, ec);
      if (!ec && !InsideRoot(target)) {
        error = Refusal(child, "symbolic link leads out of the folder");
        return false;
      }
      if (!ec) status = fs::status(target, ec);
      // Turns a target that does not exist into an error, so it gets the same refusal as a link
      // that cannot be read.
      if (!ec && !fs::exists(status)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
      }
      if (ec) {
        // A loop, a link that leads nowhere, a target that cannot be looked at.
        error = Refusal(child, "symbolic link cannot be followed: " + ec.message());
        return false;
      }
      if (fs::is_directory(status)) {
        error = Refusal(child, "symbolic link to a folder");
        return false;
      }
      // A link to a file is listed under the link's own name, but with the target's bytes and
      // size.
      source = target;
    }
    if (fs::is_directory(status)) {
      TreeEntry entry;
      // Folders and files have different length limits, and both are measured on the whole
      // relative path.
      if (!CheckName(child, utf8, MAX_DIRECTORY_NAME_LENGTH - 1, entry.listName, error)) {
        return false;
      }
      entry.source = source;
      tree.directories.push_back(entry);
      // child is walked rather than source; a folder that reaches this point is never a link,
      // because links to folders were refused above.
      subfolders.emplace_back(child, utf8);
    } else if (fs::is_regular_file(status)) {
      TreeEntry entry;
      if (!CheckName(child, utf8, NAME_BUFFER_SIZE - 1, entry.listName, error)) return false;
      entry.source = source;
      // The size is taken from source, so a link's size is its target's size.
      entry.size = fs::file_size(source, ec);
      if (ec) {
        error = Refusal(child, ec.message());
        return false;
      }
      tree.bytes += entry.size;
      // Example: files of 10 and FS_IMAGE_LIMIT - 5 bytes bring the sum to FS_IMAGE_LIMIT + 5. The
      // walk stops at the second file, even if more files would follow.
      if (tree.bytes > FS_IMAGE_LIMIT) {
        error = Refusal(root_, "the files add up to more than " + std::to_string(FS_IMAGE_LIMIT) +
                                   " bytes, the size of the phone's file system");
        return false;
      }
      tree.files.push_back(entry);
    } else {
      error = Refusal(child, "not a regular file or folder (FIFO, device or socket)");
      return false;
    }
  }
  // A folder's line comes before the lines of the folders inside it.
  for (const auto& [path, utf8] : subfolders) {
    // Example: a root with folders a and b, and a folder x inside a, gives the directory lines a,
    // b, a\x. All of one folder's children come before any of its grandchildren.
    if (!WalkFolder(path, utf8, tree, error)) return false;
  }
  return true;
}

// Copies the files back to back into `image`; their sizes as copied must
// match the walk, or the list would not describe the image. A file that
// became a FIFO or a device since the walk is refused, never waited on.
bool WriteImage(const Tree& tree, std::FILE* image, const std::string& hvz, PackResult& result) {
  // Every file is copied through one 64 KiB buffer, so memory use does not grow with file size.
  std::vector<uint8_t> buffer(64 * 1024);
  platform::WriteFailure failure;
  for (const TreeEntry& file : tree.files) {
    platform::RegularFile in;
    // Opens by source, so a linked file is read through its target.
    if (in.Open(platform::PathText(file.source)) != platform::FileStatus::Ok) {
      result.error = Refusal(file.source, "cannot be read");
      return false;
    }
    uint64_t copied = 0;
    for (;;) {
      const long got = in.Read(buffer.data(), buffer.size());
      if (got < 0) {
        result.error = Refusal(file.source, "cannot be read");
        return false;
      }
      if (got == 0) break;
      // Only a failure to write the image sets writeFailed. A source that cannot be read is
      // reported as a refusal of the input.
      if (!platform::WriteToFile(image, buffer.data(), static_cast<size_t>(got), hvz, &failure)) {
        result.writeFailed = true;
        result.error = Refusal(hvz, "the image cannot be written: " + failure.reason);
        return false;
      }
      copied += static_cast<uint64_t>(got);
    }
    // Example: a file walked at 100 bytes that now holds 120 copies 120 bytes and is refused,
    // because the list would still say 100.
    if (copied != file.size) {
      result.error = Refusal(file.source, "changed while it was packed");
      return false;
    }
  }
  return true;
}

// The list begins with the version line and, only when a release is given, the release line. Then
// come every directory line, then a name line and a size line for each file, each line ending in
// CR LF. The version texts arrive already padded by PadVersion.
std::string ListText(const Tree& tree, const std::string& version,
                     const std::optional<std::string>& release) {
  std::string text;
  text.append(KW_VERSION).append(version).append("\r\n");
  if (release) text.append(KW_RELEASE_VERSION).append(*release).append("\r\n");
  for (const TreeEntry& d : tree.directories) text.append(KW_DIR_NAME).append(d.listName + "\r\n");
  for (const TreeEntry& f : tree.files) {
    text.append(KW_FILE_NAME).append(f.listName + "\r\n");
    text.append(KW_FILE_SIZE).append(std::to_string(f.size) + "\r\n");
  }
  return text;
}

// The image and the list are written beside their targets and moved onto
// them together: a refusal or a failure leaves both old files as they were.
bool WritePair(const Tree& tree, const std::string& list, const std::string& hvz,
               const std::string& cfg, PackResult& result) {
  platform::WriteFailure failure;
  // Sets writeFailed and names failure.path with the system's reason, prefixed by what when what
  // is not empty. It always returns false, so callers return it directly.
  auto failed = [&result, &failure](const std::string& what) {
    result.writeFailed = true;
    result.error =
        Refusal(failure.path, what.empty() ? failure.reason : what + ": " + failure.reason);
    return false;
  };
  // Neither is replaced unless both can be.
  for (const std::string* target : {&hvz, &cfg}) {
    // Both targets are checked before anything is created, so a target that is a folder or Unfit
    // stops the pack with no work file made.
    const platform::TargetState state = platform::CheckTarget(*target, &failure);
    if (state == platform::TargetState::Folder || state == platform::TargetState::Unfit) {
      return failed("");
    }
  }
  std::string hvzWork;
  std::string cfgWork;
  std::FILE* image = platform::CreateWorkFileBeside(hvz, &hvzWork, &failure);
  if (image == nullptr) return failed("");
  const bool imageWritten = WriteImage(tree, image, hvz, result);
  // The image is finished even after a failed WriteImage, so its file is closed before the work
  // file is removed.
  const bool imageFinished = platform::FinishFile(image, hvz, &failure);
  if (!imageWritten || !imageFinished) {
    platform::RemoveFile(hvzWork);
    // When WriteImage failed, it has already set result.error, so false is returned as is. Only a
    // failure to finish the file gets the failed message.
    return imageWritten ? failed("the image cannot be written") : false;
  }
  std::FILE* listFile = platform::CreateWorkFileBeside(cfg, &cfgWork, &failure);
  if (listFile == nullptr) {
    platform::RemoveFile(hvzWork);
    return failed("");
  }
  const bool listWritten = platform::WriteToFile(listFile, list.data(), list.size(), cfg, &failure);
  platform::WriteFailure closing;  // a failed write has already said why
  // A close after a failed write reports into closing, so failure keeps the write's reason.
  const bool listFinished = platform::FinishFile(listFile, cfg, listWritten ? &failure : &closing);
  if (!listWritten || !listFinished) {
    // Both work files are removed, because the image's work file was already finished.
    platform::RemoveFile(hvzWork);
    platform::RemoveFile(cfgWork);
    return failed("the list cannot be written");
  }
  // Only this call replaces the old pair; until it runs, both targets are untouched.
  if (!platform::MovePairIntoPlace(hvzWork, hvz, cfgWork, cfg, &failure)) return failed("");
  return true;
}

}  // namespace

// Example with width 4: "ab" gives "ab  " and "abcde" gives none. Checking both ends of the range
// rejects non-ASCII bytes whether char is signed or not.
std::optional<std::string> PadVersion(const std::string& text, size_t width) {
  if (text.size() > width) return std::nullopt;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  }
  // width - text.size() cannot wrap, because a longer text already returned above.
  return text + std::string(width - text.size(), ' ');
}

// The checks run from the cheap ones to those that touch the disk: versions, code page, folder,
// output path, walk, tree contents. Nothing is written until all of them pass.
PackResult PackFolder(const std::string& folder, const std::string& outHvz,
                      const PackOptions& options) {
  PackResult result;
  const auto version = PadVersion(options.version, VERSION_SIZE);
  if (!version) {
    result.error = "--version \"" + options.version + "\": at most " +
                   std::to_string(VERSION_SIZE) + " printable ASCII characters";
    return result;
  }
  std::optional<std::string> release;
  if (options.release) {
    release = PadVersion(*options.release, RELEASE_VERSION_SIZE);
    if (!release) {
      result.error = "--release \"" + *options.release + "\": at most " +
                     std::to_string(RELEASE_VERSION_SIZE) + " printable ASCII characters";
      return result;
    }
  }
  if (!platform::IsKnownCodePage(options.codePage)) {
    result.error = "unknown code page " + options.codePage;
    return result;
  }

  std::error_code ec;
  // The root is made canonical so that links and the output path are compared with one resolved
  // form.
  const fs::path root = fs::weakly_canonical(platform::PathFromText(folder), ec);
  if (ec || !fs::is_directory(root)) {
    result.error = Refusal(folder, "not a folder");
    return result;
  }
  // The folder is resolved, the name kept: a link standing under the name is
  // replaced, never followed to what it names.
  const fs::path given = fs::absolute(platform::PathFromText(outHvz));
  const fs::path hvz = fs::weakly_canonical(given.parent_path(), ec) / given.filename();
  if (hvz.extension() != ".hvz") {
    result.error = Refusal(outHvz, "the image's name must end in .hvz");
    return result;
  }
  // The list's path is the image's with ".cfg" in place of ".hvz", e.g. out/fs.hvz gives
  // out/fs.cfg.
  const fs::path cfg = fs::path(hvz).replace_extension(".cfg");
  // hvz and root are both resolved, so a lexical comparison is enough. A relative path that does
  // not start with ".." means the image would land inside the tree being packed.
  const fs::path rel = hvz.lexically_relative(root);
  if (!rel.empty() && *rel.begin() != "..") {
    result.error = Refusal(outHvz, "lies inside the folder being packed");
    return result;
  }

  Tree tree;
  Packer packer(root, options);
  if (!packer.Walk(tree, result.error)) return result;
  // These checks come after the full walk, so a name refusal found during the walk is reported
  // before an empty tree is.
  if (tree.directories.empty()) {
    result.error = Refusal(folder, "holds no folder; the phone's file system needs at least one");
    return result;
  }
  if (tree.files.empty()) {
    result.error = Refusal(folder, "holds no file; the phone's file system needs at least one");
    return result;
  }
  if (tree.bytes == 0) {
    result.error = Refusal(folder, "its files hold no byte; the download refuses an empty image");
    return result;
  }

  if (!WritePair(tree, ListText(tree, *version, release), platform::PathText(hvz),
                 platform::PathText(cfg), result)) {
    return result;
  }
  result.ok = true;
  // The counts are narrowed to 32 bits; they are filled only after WritePair succeeded.
  result.directories = static_cast<uint32_t>(tree.directories.size());
  result.files = static_cast<uint32_t>(tree.files.size());
  result.imageBytes = tree.bytes;
  return result;
}

}  // namespace qnv
