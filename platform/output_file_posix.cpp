#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace qnv::platform {
namespace {

bool Fail(WriteFailure* failure, const std::string& path, const std::string& reason) {
  if (failure != nullptr) *failure = {path, reason};
  return false;
}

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
  if (::stat(folder.c_str(), &info) != 0) return FailErrno(failure, folder, errno);
  if (!S_ISDIR(info.st_mode)) return FailErrno(failure, folder, ENOTDIR);
  return true;
}

// Opens a new file: never an existing one, never through a link.
int CreateExclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                0666);
}

std::FILE* AsStream(int fd, const std::string& path, WriteFailure* failure) {
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    FailErrno(failure, path, error);
  }
  return file;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A second name for the file at `target` (a hard link, or the file itself
// moved aside where links are not supported), so it can be put back.
bool KeepAside(const std::string& target, std::string* aside, bool* moved, WriteFailure* failure) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *aside = FolderOf(target) + "/." + NameOf(target) + ".old" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1));
    if (::link(target.c_str(), aside->c_str()) == 0) {
      *moved = false;
      return true;
    }
    if (errno == EEXIST) continue;
    if (::rename(target.c_str(), aside->c_str()) == 0) {
      *moved = true;
      return true;
    }
    return FailErrno(failure, target, errno);
  }
  return FailErrno(failure, target, EEXIST);
}

}  // namespace

std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

TargetState CheckTarget(const std::string& target, WriteFailure* failure) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    // Nothing there, or a link that leads nowhere: the link itself is replaced.
    if (errno == ENOENT) return TargetState::Free;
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
  if (::lstat(workPath.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      Fail(failure, workPath, NotRegular(info.st_mode));
      return nullptr;
    }
    if (::unlink(workPath.c_str()) != 0 && errno != ENOENT) {
      FailErrno(failure, workPath, errno);
      return nullptr;
    }
  } else if (errno != ENOENT) {
    FailErrno(failure, workPath, errno);
    return nullptr;
  }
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
    if (errno != EEXIST) {
      FailErrno(failure, *workPath, errno);
      return nullptr;
    }
  }
  FailErrno(failure, *workPath, EEXIST);
  return nullptr;
}

bool WriteToFile(std::FILE* file, const void* bytes, size_t count, const std::string& path,
                 WriteFailure* failure) {
  if (count == 0) return true;
  errno = 0;
  if (file != nullptr && std::fwrite(bytes, 1, count, file) == count) return true;
  return FailErrno(failure, path, file != nullptr ? errno : EBADF);
}

bool FinishFile(std::FILE* file, const std::string& path, WriteFailure* failure) {
  if (file == nullptr) return FailErrno(failure, path, EBADF);
  int error = 0;
  errno = 0;
  if (std::fflush(file) != 0) {
    error = errno != 0 ? errno : EIO;
  } else if (std::ferror(file) != 0) {
    error = EIO;  // an earlier write failed; its reason was reported then
  } else if (::fsync(::fileno(file)) != 0) {
    error = errno;
  }
  errno = 0;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error == 0 || FailErrno(failure, path, error);
}

bool MoveIntoPlace(const std::string& workPath, const std::string& target, WriteFailure* failure) {
  if (CheckTarget(target, failure) == TargetState::Unfit) return false;
  if (::rename(workPath.c_str(), target.c_str()) != 0) return FailErrno(failure, target, errno);
  return true;
}

bool MovePairIntoPlace(const std::string& firstWork, const std::string& firstTarget,
                       const std::string& secondWork, const std::string& secondTarget,
                       WriteFailure* failure) {
  auto giveUp = [&](bool firstMoved) {
    if (!firstMoved) RemoveFile(firstWork);
    RemoveFile(secondWork);
    return false;
  };
  for (const std::string* target : {&firstTarget, &secondTarget}) {
    const TargetState state = CheckTarget(*target, failure);
    if (state == TargetState::Folder || state == TargetState::Unfit) return giveUp(false);
  }
  // The first target's old file is kept under a second name until the pair
  // is in place, so a failed second move can put it back.
  std::string aside;
  bool movedAside = false;
  const bool hadFirst = Exists(firstTarget);
  if (hadFirst && !KeepAside(firstTarget, &aside, &movedAside, failure)) return giveUp(false);
  if (::rename(firstWork.c_str(), firstTarget.c_str()) != 0) {
    FailErrno(failure, firstTarget, errno);
    if (hadFirst) {
      if (movedAside) {
        (void)::rename(aside.c_str(), firstTarget.c_str());
      } else {
        RemoveFile(aside);
      }
    }
    return giveUp(false);
  }
  if (::rename(secondWork.c_str(), secondTarget.c_str()) != 0) {
    FailErrno(failure, secondTarget, errno);
    if (hadFirst) {
      (void)::rename(aside.c_str(), firstTarget.c_str());
    } else {
      RemoveFile(firstTarget);
    }
    return giveUp(true);
  }
  if (hadFirst) RemoveFile(aside);
  return true;
}

uint64_t FileLength(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

void RemoveFile(const std::string& path) {
  (void)::unlink(path.c_str());
}

}  // namespace qnv::platform
