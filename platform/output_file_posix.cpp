/*
 * POSIX versions of the output file functions. Targets are checked with stat, which follows links,
 * and work files are created with O_EXCL and O_NOFOLLOW, so only a fresh file is written. Moves
 * use rename. An old target is kept aside as a hard link, or renamed aside when linking fails.
 * Finishing a file flushes the stream, fsyncs, then closes. Every errno becomes the system's text
 * through FailErrno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/output_file.h"
#include "platform/output_file_backend.h"

namespace qnv::platform {

namespace {

using output_file_backend::Fail;

// A zero errno becomes EIO, so a failure always carries a reason.
bool FailErrno(WriteFailure* failure, const std::string& path, int error) {
  return Fail(failure, path, SystemReason(error != 0 ? error : EIO));
}

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a plain file";
}

std::string NotRegular(mode_t mode) {
  return "not a regular file (" + KindOf(mode) + "); it is left as it is";
}

// The folder a path names its file in ("." for a bare name).
std::string FolderOf(const std::string& path) {
  // Examples: "/x" gives "/", "dir/sub/x" gives "dir/sub", "x" gives ".".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder must be there before a name in it can be: a missing folder is
// named itself rather than the file that could not be made in it.
bool CheckFolder(const std::string& target, WriteFailure* failure) {
  const std::string folder = FolderOf(target);
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder.
  if (::stat(folder.c_str(), &info) != 0) return FailErrno(failure, folder, errno);
  if (!S_ISDIR(info.st_mode)) return FailErrno(failure, folder, ENOTDIR);
  return true;
}

// Opens a new file: never an existing one, never through a link.
int CreateExclusive(const std::string& path) {
  // O_EXCL fails with EEXIST when anything holds the name, and O_NOFOLLOW fails on a link; 0666 is
  // narrowed by the umask.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                0666);
}

std::FILE* AsStream(int fd, const std::string& path, WriteFailure* failure) {
  // errno is saved before close and unlink can change it. The work file just created is removed,
  // so no empty file stays behind.
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    FailErrno(failure, path, error);
  }
  return file;
}

}  // namespace

bool output_file_backend::Exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link that leads nowhere still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

bool output_file_backend::KeepAside(const std::string& target, std::string* aside, bool* moved,
                                    WriteFailure* failure) {
  // Process id plus a counter shared by all calls keeps names apart across processes and calls,
  // e.g. "dir/.img.old812-0", then "-1".
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *aside = FolderOf(target) + "/." + NameOf(target) + ".old" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1));
    // A hard link leaves the target in place, so `moved` is false.
    if (::link(target.c_str(), aside->c_str()) == 0) {
      *moved = false;
      return true;
    }
    // The name is taken; the next counter value is tried.
    if (errno == EEXIST) continue;
    // Any other link error falls back to renaming the target aside, which empties the target name
    // until it is put back.
    if (::rename(target.c_str(), aside->c_str()) == 0) {
      *moved = true;
      return true;
    }
    return FailErrno(failure, target, errno);
  }
  return FailErrno(failure, target, EEXIST);
}

bool output_file_backend::Rename(const std::string& from, const std::string& to,
                                 WriteFailure* failure) {
  // rename replaces a file or link at `to` in one step, and the failure names `to`.
  if (::rename(from.c_str(), to.c_str()) != 0) return FailErrno(failure, to, errno);
  return true;
}

TargetState CheckTarget(const std::string& target, WriteFailure* failure) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    // Nothing there, or a link that leads nowhere: the link itself is replaced.
    if (errno == ENOENT) return TargetState::Free;
    // Errors other than ENOENT, such as EACCES or ENOTDIR on the way, make the target unfit.
    FailErrno(failure, target, errno);
    return TargetState::Unfit;
  }
  if (S_ISREG(info.st_mode)) return TargetState::File;
  if (S_ISDIR(info.st_mode)) {
    FailErrno(failure, target, EISDIR);
    return TargetState::Folder;
  }
  Fail(failure, target, NotRegular(info.st_mode));
  return TargetState::Unfit;
}

std::FILE* CreateWorkFile(const std::string& target, const std::string& workPath,
                          WriteFailure* failure) {
  if (!CheckFolder(target, failure)) return nullptr;
  if (CheckTarget(target, failure) == TargetState::Unfit) return nullptr;
  // What an earlier run left (a file or a link) goes; anything else there
  // is not ours to remove.
  struct stat info {};
  // lstat, so a link at the work name is itself removed, never the file it leads to.
  if (::lstat(workPath.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      Fail(failure, workPath, NotRegular(info.st_mode));
      return nullptr;
    }
    // ENOENT here means the name vanished since lstat, which is what unlink wanted.
    if (::unlink(workPath.c_str()) != 0 && errno != ENOENT) {
      FailErrno(failure, workPath, errno);
      return nullptr;
    }
  } else if (errno != ENOENT) {
    FailErrno(failure, workPath, errno);
    return nullptr;
  }
  // A file or link planted again after the unlink makes this fail, not get written through.
  const int fd = CreateExclusive(workPath);
  if (fd < 0) {
    FailErrno(failure, workPath, errno);
    return nullptr;
  }
  return AsStream(fd, workPath, failure);
}

std::FILE* CreateWorkFileBeside(const std::string& target, std::string* workPath,
                                WriteFailure* failure) {
  if (!CheckFolder(target, failure)) return nullptr;
  if (CheckTarget(target, failure) == TargetState::Unfit) return nullptr;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *workPath = FolderOf(target) + "/." + NameOf(target) + ".tmp" + std::to_string(::getpid()) +
                "-" + std::to_string(counter.fetch_add(1));
    const int fd = CreateExclusive(*workPath);
    if (fd >= 0) return AsStream(fd, *workPath, failure);
    // Only a taken name moves on to the next one; any other error ends the search.
    if (errno != EEXIST) {
      FailErrno(failure, *workPath, errno);
      return nullptr;
    }
  }
  // After 100 taken names, the last name tried is reported with EEXIST.
  FailErrno(failure, *workPath, EEXIST);
  return nullptr;
}

bool FinishFile(std::FILE* file, const std::string& path, WriteFailure* failure) {
  if (file == nullptr) return FailErrno(failure, path, EBADF);
  int error = 0;
  errno = 0;
  // Checks run in order, and only the first error is kept: stream buffer, earlier write errors,
  // then the disk.
  if (std::fflush(file) != 0) {
    error = errno != 0 ? errno : EIO;
  } else if (std::ferror(file) != 0) {
    error = EIO;  // an earlier write failed; its reason was reported then
  } else if (::fsync(::fileno(file)) != 0) {
    error = errno;
  }
  errno = 0;
  // fclose always runs, so the stream is closed even after a failure; its error counts only when
  // nothing failed before.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error == 0 || FailErrno(failure, path, error);
}

uint64_t FileLength(const std::string& path) {
  struct stat info {};
  // A size that cannot be read, or a negative one, gives 0.
  if (::stat(path.c_str(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

void RemoveFile(const std::string& path) {
  (void)::unlink(path.c_str());
}

}  // namespace qnv::platform
