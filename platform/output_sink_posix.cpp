#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/output_sink.h"
#include "platform/output_sink_backend.h"

namespace qnv::platform {

namespace {

std::string Reason(int error) {
  return std::generic_category().message(error);
}

OutputOpenResult Refuse(const std::string& path, const std::string& why, std::string* error,
                        OutputOpenResult result = OutputOpenResult::Failed) {
  if (error != nullptr) *error = path + ": " + why;
  return result;
}

// Why a file could not be opened; a FIFO without a reader is told apart.
OutputOpenResult OpenFailure(const std::string& path, int openError, std::string* error) {
  struct stat st {};
  if (openError == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    return Refuse(path, "no program reads this FIFO", error, OutputOpenResult::NoReader);
  }
  return Refuse(path, Reason(openError), error);
}

// The last part of `path` is a symbolic link (O_NOFOLLOW said ELOOP): it is
// followed only when the user running the tool or root made it, and only to
// something that exists.
OutputOpenResult FollowOwnLink(const std::string& path, int flags, int* out, std::string* error) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return Refuse(path, Reason(ELOOP), error);  // a loop of links on the way
  }
  if (link.st_uid != ::geteuid() && link.st_uid != 0) {
    return Refuse(path, "a symbolic link that belongs to another user; give the file's own name",
                  error);
  }
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int openError = errno;
    if (openError == ENOENT) {
      return Refuse(path, "a symbolic link that leads nowhere (nothing is created through a link)",
                    error);
    }
    return OpenFailure(path, openError, error);
  }
  // The link that was checked is the one that was followed.
  struct stat again {};
  if (::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino ||
      again.st_dev != link.st_dev) {
    ::close(fd);
    return Refuse(path, "the symbolic link was replaced while it was opened", error);
  }
  *out = fd;
  return OutputOpenResult::Opened;
}

OutputOpenResult OpenOutputFile(const std::string& path, OutputMode mode, int* out,
                                std::string* error) {
  // Non-blocking for the open alone: a FIFO without a reader fails at once
  // instead of waiting for one, a serial device does not wait for its carrier.
  const int flags =
      O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (mode == OutputMode::Append ? O_APPEND : 0);
  int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int openError = errno;
    if (openError != ELOOP) return OpenFailure(path, openError, error);
    const OutputOpenResult followed = FollowOwnLink(path, flags, &fd, error);
    if (followed != OutputOpenResult::Opened) return followed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int statError = errno;
    ::close(fd);
    return Refuse(path, Reason(statError), error);
  }
  if (S_ISREG(st.st_mode)) {
    // Another name of the file may be one planted for it (a hard link).
    if (st.st_nlink > 1) {
      ::close(fd);
      return Refuse(path, "the file has other names (hard links); give a file of its own", error);
    }
    if (mode == OutputMode::Replace && ::ftruncate(fd, 0) != 0) {
      const int truncateError = errno;
      ::close(fd);
      return Refuse(path, Reason(truncateError), error);
    }
  } else if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return Refuse(path, "not a file, a FIFO or a character device", error);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  *out = fd;
  return OutputOpenResult::Opened;
}

}  // namespace

void KeepGoingWhenOutputsFail() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);  // the reader went away: EPIPE
  ::sigaction(SIGXFSZ, &ignore, nullptr);  // over the file-size limit: EFBIG
}

OutputOpenResult output_sink_backend::OpenOutput(const std::string& path, OutputMode mode,
                                                 NativeHandle* out, std::string* error) {
  return OpenOutputFile(path, mode, out, error);
}

NativeHandle output_sink_backend::DescriptorHandle(int fd) {
  return fd < 0 ? kNoHandle : fd;
}

std::string output_sink_backend::WriteAll(NativeHandle fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone else made non-blocking: wait as a blocking one would.
      struct pollfd ready {
        fd, POLLOUT, 0
      };
      ::poll(&ready, 1, -1);
      continue;
    }
    return Reason(n < 0 ? errno : EIO);
  }
  return {};
}

void output_sink_backend::CloseOutput(NativeHandle fd) {
  ::close(fd);
}

}  // namespace qnv::platform
