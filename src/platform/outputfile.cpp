// SPDX-License-Identifier: MIT
#include "platform/outputfile.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/besidename.h"

namespace quorvel::platform {
namespace {

// The room a temporary name keeps after its prefix: six letters or digits.
constexpr std::size_t kTemporaryLetters = 6;

// The folder part of `path`: "." for a bare name, "/" for a file in the root, so "a/b/c" gives
// "a/b" and "/x" gives "/".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The part after the last slash, or the whole path when it has none: "a/b/c" gives "c".
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a document at `path` replaces: through a link, the file it leads to (also
// one that does not exist yet), unless the link itself is to be replaced.
std::string ReplacedFile(const std::string& path, TLinks links) {
  struct stat info {};
  if (links == TLinks::Replace || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  // realpath follows the whole chain of links but fails when the final target does not exist yet,
  // which falls through to readlink.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  // A link to a file still to be made: it is made where the link leads.
  std::string link(PATH_MAX, '\0');
  // readlink adds no terminating NUL and returns the length, hence the resize; a relative target
  // is joined to the link's folder, so link "out/r" to "../x" gives "out/../x".
  const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
  if (size <= 0) return path;
  link.resize(static_cast<std::size_t>(size));
  return link.front() == '/' ? link : FolderOf(path) + "/" + link;
}

// Creates an unused file beside `target` (0666 less the umask); its descriptor or -1.
int CreateBeside(const std::string& target, std::string& temporary) {
  // The shared counter makes each attempt differ even when the pid and the clock reading repeat,
  // as in two threads at one tick.
  static std::atomic<std::uint64_t> counter{0};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string start =
      FolderOf(target) + "/" + BesideNamePrefix(NameOf(target), ".", kTemporaryLetters);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (counter++ * 0xBF58476D1CE4E5B9u);
    temporary = start;
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
      // Six base-62 digits of the seed: each letter is the seed modulo 62, then the seed is
      // divided by 62.
      temporary += kLetters[seed % (sizeof kLetters - 1)];
      seed /= sizeof kLetters - 1;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL fails with EEXIST on a name already taken; only that retries, and any other error is
    // returned as is. After 100 taken names EEXIST is reported.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Syncing the folder makes the rename itself durable; any failure here is ignored, as the file is
// already in place.
void SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TFileCalls& FileCalls() {
  static TFileCalls calls;
  return calls;
}

int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = FileCalls().write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0, or fails without setting errno, is reported as ENOSPC so that the
    // loop cannot spin forever.
    return put < 0 && errno != 0 ? errno : ENOSPC;
  }
  return 0;
}

std::string OutputFailureText(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return std::string("the disk refused it (") + std::strerror(error) + ")";
    case EPIPE: return std::string("its reader went away (") + std::strerror(error) + ")";
    default: return std::strerror(error);
  }
}

// ---- documents ----

TReplacement::~TReplacement() { Abandon(); }

// Can be called repeatedly: it is used by Open, by a failed Commit and by the destructor.
void TReplacement::Abandon() {
  if (fd_ >= 0) FileCalls().close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int TReplacement::Open(const std::string& path, TLinks links) {
  Abandon();
  error_ = 0;
  direct_ = false;
  if (path.empty()) return error_ = ENOENT;
  target_ = ReplacedFile(path, links);
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return error_ = EISDIR;
  // A rename would replace a file the user may not write (only the folder counts).
  if (exists && ::access(target_.c_str(), W_OK) != 0) return error_ = errno;
  if (exists && !S_ISREG(old.st_mode)) {
    // A FIFO or a device is written into; renaming over it would put a file in its place.
    direct_ = true;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ < 0 ? error_ = errno : 0;
  }
  fd_ = CreateBeside(target_, temporary_);
  if (fd_ < 0) {
    temporary_.clear();
    return error_ = errno;
  }
  if (exists) {
    // Not allowed to give the file away: it keeps our owner, and the old permissions.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd_, old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
  }
  return 0;
}

int TReplacement::Write(std::string_view bytes) {
  if (error_ != 0) return error_;
  if (fd_ < 0) return error_ = EBADF;
  return error_ = WriteAll(fd_, bytes);
}

int TReplacement::Commit() {
  // Commit without a successful Open reports EBADF.
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ != 0) {
    Abandon();
    return error_;
  }
  const TFileCalls& calls = FileCalls();
  const int fd = fd_;
  // fd_ is cleared first so that Abandon never closes the descriptor a second time.
  fd_ = -1;
  // A FIFO or device needs no fsync and no rename, only the close.
  if (direct_) return error_ = calls.close(fd) == 0 ? 0 : errno;
  if (calls.fsync(fd) != 0) error_ = errno != 0 ? errno : EIO;
  if (calls.close(fd) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  // The rename runs only after fsync and close succeeded, so a file that is not fully on disk
  // never replaces the old one.
  if (error_ == 0 && calls.rename(temporary_.c_str(), target_.c_str()) != 0) error_ = errno != 0 ? errno : EIO;
  if (error_ != 0) {
    Abandon();
    return error_;
  }
  // Cleared so that the destructor's Abandon does not unlink the name again.
  temporary_.clear();
  SyncFolder(target_);
  return 0;
}

int ReplaceFile(const std::string& path, std::string_view bytes, TLinks links) {
  TReplacement replacement;
  if (const int error = replacement.Open(path, links)) return error;
  // Write's result is not checked here, since Commit returns the first failure.
  replacement.Write(bytes);
  return replacement.Commit();
}

// ---- live outputs ----

TAppendFile::~TAppendFile() {
  if (fd_ >= 0) FileCalls().close(fd_);
}

int TAppendFile::Open(const std::string& path) {
  Close();
  error_ = 0;
  if (path == "-") {
    // Flushed first so that anything buffered in stdio comes out before records written straight
    // to the descriptor.
    std::fflush(stdout);
    std::signal(SIGPIPE, SIG_IGN);
    // A duplicate, so that Close leaves standard output itself open.
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  } else if (path.empty()) {
    return error_ = ENOENT;
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  }
  return fd_ < 0 ? error_ = errno : 0;
}

void TAppendFile::Adopt(int fd) {
  // Any file already held is closed first, and the new descriptor starts with no error.
  Close();
  error_ = 0;
  fd_ = fd;
}

int TAppendFile::Write(std::string_view record) {
  if (error_ != 0) return error_;
  if (fd_ < 0) return error_ = EBADF;
  return error_ = WriteAll(fd_, record);
}

int TAppendFile::Close() {
  if (fd_ < 0) return error_;
  if (FileCalls().close(fd_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  fd_ = -1;
  return error_;
}

// The error stays as it was; Close on the released object returns it without closing anything.
int TAppendFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace quorvel::platform
