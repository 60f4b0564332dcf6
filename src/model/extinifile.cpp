// SPDX-License-Identifier: MIT
#include "model/extinifile.h"

#include "model/inidocument.h"
#include "model/keptcopy.h"
#include "model/systemcalls.h"
#include "model/textnumbers.h"
#include "platform/besidename.h"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace quorvel::model {
namespace {

std::string_view Trim(std::string_view text) { return TrimBlanks(text); }

unsigned char FoldCase(unsigned char c) {
  // ASCII and Latin-1 upper-case letters (not the multiplication sign 0xD7).
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
  return c;
}

TIniLine ClassifyLine(std::string_view text, std::size_t begin, std::size_t end, bool inSection) {
  TIniLine line;
  line.Begin = begin;
  line.End = end;
  const std::string_view content = text.substr(begin, end - begin);
  const std::string_view trimmed = Trim(content);
  if (trimmed.empty() || trimmed.front() == ';') return line;
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    line.Kind = TIniLineKind::Section;
    line.Name = Trim(trimmed.substr(1, trimmed.size() - 2));
    return line;
  }
  const std::size_t equals = content.find('=');
  if (!inSection || equals == std::string_view::npos) return line;
  line.Kind = TIniLineKind::Key;
  line.Name = content.substr(0, equals);
  line.Value = content.substr(equals + 1);
  return line;
}

// The first CR or LF at or after `from`, else npos. A plain loop: find_first_of
// with a two-character set costs a library call per byte of a large file.
std::size_t FindLineBreak(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') return i;
  }
  return std::string_view::npos;
}

// ---- file device ----

std::string SystemReason(int err) { return std::system_category().message(err); }

const char* kTooLarge = "larger than 64 MiB";

// Why a path of this kind cannot be read as a terminal file; nullptr for a regular file.
const char* NotRegularReason(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return nullptr;
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  return "not a regular file";
}

// Reads to the end, at most `limit` bytes; fills reason and returns false on failure.
bool ReadAll(int fd, std::size_t sizeHint, std::size_t limit, std::string& bytes, std::string& reason) {
  bytes.clear();
  bytes.reserve(std::min(sizeHint, limit));
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      reason = SystemReason(errno);
      return false;
    }
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {  // it grew while we read
      reason = kTooLarge;
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// platform::WriteAll with the failure in errno, as the steps around it leave theirs.
bool WriteAll(int fd, const std::string& bytes) {
  const int error = platform::WriteAll(fd, bytes);
  if (error != 0) errno = error;
  return error == 0;
}

// The file a store changes: the target of a symbolic link, else the path itself.
// False, with the reason, for a link whose target does not exist: a store must not
// put a regular file in the link's place, nor create a file the user did not name.
bool StoreTarget(const std::string& path, std::string& target, std::string& reason) {
  target = path;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
    return true;
  }
  reason = BrokenLinkReason(path).value_or("it is a symbolic link to a file that does not exist");
  return false;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr std::string_view kTemporaryKind = ".tmp";

// The room a temporary file's name keeps after its prefix: "<pid>-<n>", each at most
// ten digits.
constexpr std::size_t kTemporaryNumbers = 21;

// ".NAME.tmp": the start of the name of every temporary file that replaces NAME (NAME
// shortened when the whole would be too long for the folder).
std::string TemporaryPrefix(const std::string& target, std::string_view kind = kTemporaryKind) {
  const std::size_t slash = target.rfind('/');
  return platform::BesideNamePrefix(slash == std::string::npos ? target : target.substr(slash + 1), kind,
                                    kTemporaryNumbers);
}

// The process id of a temporary file name "PREFIX<pid>-<n>", or 0 when the name is not one.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return 0;
  const std::string_view counter = name.substr(dash + 1);
  for (const char c : counter)
    if (c < '0' || c > '9') return 0;
  const std::optional<std::int32_t> pid = ParseDecimalInt32(name.substr(0, dash));
  if (!pid || *pid <= 0 || name[0] == '+' || name[0] == '-') return 0;
  return static_cast<pid_t>(*pid);
}

// Removes the temporary files of target whose writer died before it could rename or
// remove them. A process that exists (even one we may not signal) keeps its file.
void RemoveDeadTemporaries(const std::string& target) {
  const std::string prefix = TemporaryPrefix(target);
  DIR* folder = opendir(FolderOf(target).c_str());
  if (folder == nullptr) return;
  const std::string folderPath = FolderOf(target) + "/";
  while (const dirent* entry = readdir(folder)) {
    const pid_t owner = TemporaryOwner(entry->d_name, prefix);
    if (owner == 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
}

// Creates an unused temporary file next to target; new files get `mode` less the umask.
int CreateTemporary(const std::string& target, std::string& temporaryPath,
                    std::string_view kind = kTemporaryKind, mode_t mode = 0666) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string prefix = TemporaryPrefix(target, kind);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = folder + prefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Copies every extended attribute of one file to another; false when one could not
// be read or set (a file system without them has none to lose).
bool CopyExtendedAttributes(int from, int to) {
  const ssize_t listSize = flistxattr(from, nullptr, 0);
  if (listSize < 0) return errno == ENOTSUP;
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t got = flistxattr(from, names.data(), names.size());
  if (got < 0) return false;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    const ssize_t valueSize = fgetxattr(from, name, nullptr, 0);
    if (valueSize < 0) return false;
    std::string value(static_cast<std::size_t>(valueSize), '\0');
    const ssize_t read = fgetxattr(from, name, value.data(), value.size());
    if (read < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0) != 0) return false;
  }
  return true;
}

// Gives the new file the flags of the old one that a user sets with chattr and that
// a new, still empty file can take (no dump, no access time, synchronous, no
// copy-on-write, compressed); a file system without them has none to keep.
void KeepFileFlags(int oldFd, int newFd) {
  constexpr int kKept = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_NOCOW_FL | FS_COMPR_FL;
  int flags = 0;
  int newFlags = 0;
  if (ioctl(oldFd, FS_IOC_GETFLAGS, &flags) != 0 || ioctl(newFd, FS_IOC_GETFLAGS, &newFlags) != 0) return;
  const int wanted = (newFlags & ~kKept) | (flags & kKept);
  if (wanted != newFlags) ioctl(newFd, FS_IOC_SETFLAGS, &wanted);
}

// Gives the new file the old one's owner, group and permissions (setuid and setgid
// aside), its extended attributes and its chattr flags; false when any of the first
// three could not be kept.
bool KeepIdentity(int oldFd, int newFd, const struct stat& old) {
  KeepFileFlags(oldFd, newFd);
  bool kept = fchown(newFd, old.st_uid, old.st_gid) == 0;
  // Not allowed to give the file away: our own file may still keep a group we are in.
  if (!kept) kept = old.st_uid == geteuid() && fchown(newFd, static_cast<uid_t>(-1), old.st_gid) == 0;
  // After fchown, which may clear mode bits; before the attributes, whose access
  // control list sets the group bits itself.
  const mode_t mode = old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  kept = fchmod(newFd, mode) == 0 && kept;
  return CopyExtendedAttributes(oldFd, newFd) && kept;
}

void SyncFolder(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::optional<std::string> BrokenLinkReason(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  errno = 0;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    std::free(resolved);
    return std::nullopt;
  }
  const bool loop = errno == ELOOP;
  std::string link(PATH_MAX, '\0');
  const ssize_t size = readlink(path.c_str(), link.data(), link.size());
  link.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return "it is a symbolic link to " + link + (loop ? ", which leads round a loop of links" : ", which does not exist");
}

// ---- lines and names ----

bool HasLineBreak(std::string_view text) { return FindLineBreak(text, 0) != std::string_view::npos; }

void ForEachIniLine(std::string_view text, const std::function<void(const TIniLine&)>& visit) {
  bool inSection = false;
  std::size_t begin = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  while (begin < text.size()) {
    std::size_t end = FindLineBreak(text, begin);
    std::size_t next;
    if (end == std::string_view::npos) {
      end = next = text.size();
    } else {
      next = end + 1;
      if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    }
    TIniLine line = ClassifyLine(text, begin, end, inSection);
    line.Next = next;
    if (line.Kind == TIniLineKind::Section) inSection = true;
    visit(line);
    begin = next;
  }
}

std::vector<TIniLine> SplitIniLines(std::string_view text) {
  std::vector<TIniLine> lines;
  ForEachIniLine(text, [&lines](const TIniLine& line) { lines.push_back(line); });
  return lines;
}

std::string_view StripEnclosingQuotes(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool SameIniName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string FoldIniName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  return folded;
}

bool ParseIniInteger(std::string_view text, int& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::optional<std::uint32_t> number = ParseHexDigits(text.substr(2), UINT32_MAX);
    if (!number) return false;
    // Eight hex digits give the full 32 bits: 0xFFFFFFFF is -1.
    value = static_cast<int>(static_cast<std::int32_t>(*number));
    return true;
  }
  const std::optional<std::int32_t> number = ParseDecimalInt32(text);
  if (!number) return false;
  value = *number;
  return true;
}

// ---- devices ----

TFileDevice::TFileDevice(std::string path, TMissingFile missing, int lockWaitMilliseconds)
    : path_(std::move(path)), missing_(missing), lockWaitMilliseconds_(lockWaitMilliseconds) {}

namespace {

class TFileLock final : public TIniDevice::TChangeLock {
 public:
  explicit TFileLock(int fd) : fd_(fd) {}
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock() override { close(fd_); }  // closing the last descriptor releases the lock

 private:
  int fd_;
};

// Whether the path (its target, through a link) still names the locked file; a
// folder lock stands for a file that does not exist yet.
// `failed` is set when the path cannot be looked at (a name too long, a loop of
// links, a folder we may not search): no lock will ever hold then.
bool LockStillHolds(const std::string& path, int fd, bool folderLock, bool& failed) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    failed = errno != ENOENT;
    return folderLock && !failed;
  }
  struct stat held {};
  return !folderLock && fstat(fd, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Finishes a rewrite in place of the file at `path` that its writer did not end; the
// caller holds the file's lock. A file we may not write is left to its writers.
void FinishRewriteOf(const std::string& path) {
  std::string target;
  std::string reason;
  if (!StoreTarget(path, target, reason) || !KeptCopyThere(target)) return;
  const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  int err = 0;
  FinishInterruptedRewrite(fd, target, err);
  close(fd);
}

// A reader's part in an interrupted rewrite of the file read into `bytes` from `fd`:
// when no writer is at work and the file may be written, the rewrite is finished and
// the file read again; otherwise the bytes the file held before it stand in.
void SettleInterruptedRewrite(const std::string& path, int fd, std::string& bytes) {
  std::string target;
  std::string reason;
  if (!StoreTarget(path, target, reason) || !KeptCopyThere(target)) return;
  const int writable = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (writable >= 0) {
    int err = 0;
    std::string again;
    const bool settled = flock(writable, LOCK_EX | LOCK_NB) == 0 && FinishInterruptedRewrite(writable, target, err) &&
                         ReadAll(writable, bytes.size(), kMaxIniFileBytes, again, reason);
    close(writable);
    if (settled) {
      bytes = std::move(again);
      return;
    }
  }
  if (std::optional<std::string> before = BytesBeforeRewrite(fd, target, bytes)) bytes = std::move(*before);
}

}  // namespace

std::unique_ptr<TIniDevice::TChangeLock> TFileDevice::LockForChange() {
  constexpr long kPauseNanoseconds = 2'000'000;
  long waited = 0;
  for (;;) {
    struct stat info {};
    const bool exists = stat(path_.c_str(), &info) == 0;
    // A path that cannot be looked at cannot be locked; Load and Store say why.
    if (!exists && errno != ENOENT) return nullptr;
    // Opening a FIFO or a device may block or act on it; Load and Store refuse those.
    if (exists && !S_ISREG(info.st_mode)) return nullptr;
    const bool folderLock = !exists;
    const int fd = folderLock ? open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Another writer may have replaced the file while we waited: lock the new one.
      bool failed = false;
      if (LockStillHolds(path_, fd, folderLock, failed)) {
        if (!folderLock) FinishRewriteOf(path_);
        return std::make_unique<TFileLock>(fd);
      }
      close(fd);
      if (failed) return nullptr;
      continue;
    }
    const int err = errno;
    close(fd);
    if (err != EWOULDBLOCK) return nullptr;  // a file system without locks
    if (waited >= static_cast<long>(lockWaitMilliseconds_) * 1'000'000) {
      throw TIniError(path_ + " is being changed by another program");
    }
    const timespec pause{0, kPauseNanoseconds};
    nanosleep(&pause, nullptr);
    waited += kPauseNanoseconds;
  }
}

bool TFileDevice::Load(std::string& bytes) const {
  bytes.clear();
  failure_.clear();
  const auto fail = [this](std::string reason) {
    failure_ = std::move(reason);
    return false;
  };
  // Looked at before opening: opening a FIFO or a device may block or act on it.
  struct stat info {};
  // A path that names no file (or that cannot: a part of it is no folder) reads as
  // empty, unless the file must exist.
  if (stat(path_.c_str(), &info) != 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return (missing && missing_ == TMissingFile::ReadsEmpty) || fail(SystemReason(errno));
  }
  if (const char* why = NotRegularReason(info)) return fail(why);
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxIniFileBytes) return fail(kTooLarge);
  const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT && missing_ == TMissingFile::ReadsEmpty) || fail(SystemReason(errno));
  std::string reason;
  // The path may have been replaced between the look and the open.
  bool ok = fstat(fd, &info) == 0;
  if (!ok) reason = SystemReason(errno);
  else if (const char* why = NotRegularReason(info)) ok = false, reason = why;
  ok = ok && ReadAll(fd, static_cast<std::size_t>(info.st_size), kMaxIniFileBytes, bytes, reason);
  if (ok) SettleInterruptedRewrite(path_, fd, bytes);
  close(fd);
  if (!ok) {
    bytes.clear();
    bytes.shrink_to_fit();
    return fail(reason);
  }
  return true;
}

bool TFileDevice::Store(const std::string& bytes) {
  failure_.clear();
  const auto fail = [this](std::string reason) {
    failure_ = std::move(reason);
    return false;
  };
  if (path_.empty()) return fail("no file name");
  std::string target;
  std::string reason;
  if (!StoreTarget(path_, target, reason)) return fail(reason);
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  int oldFd = -1;
  if (exists) {
    if (const char* why = NotRegularReason(existing)) return fail(why);
    if (access(target.c_str(), W_OK) != 0) return fail(SystemReason(errno));
    // Another name of the same file must see the change.
    if (existing.st_nlink > 1) return StoreInPlace(target, bytes);
    oldFd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (oldFd < 0) return fail(SystemReason(errno));
  }

  RemoveDeadTemporaries(target);
  std::string temporaryPath;
  const int fd = CreateTemporary(target, temporaryPath);
  if (fd < 0) {
    const int err = errno;
    if (oldFd >= 0) close(oldFd);
    // The file may be writable while its folder is not: say which one refused.
    if (err == EACCES) return fail("its folder " + FolderOf(target) + " is read-only (" + SystemReason(err) + ")");
    return fail(SystemReason(err));
  }
  if (exists) {
    const bool kept = KeepIdentity(oldFd, fd, existing);
    close(oldFd);
    if (!kept) {
      // A replacement would lose what the user set on the file (or lock its owner
      // out): the file itself takes the new bytes, and keeps all of it.
      close(fd);
      unlink(temporaryPath.c_str());
      return StoreInPlace(target, bytes);
    }
  }
  int err = 0;
  const auto step = [&err](bool done) {
    if (!done && err == 0) err = errno != 0 ? errno : EIO;
    return done;
  };
  const TSystemCalls& calls = SystemCalls();
  bool ok = step(WriteAll(fd, bytes)) && step(calls.fsync(fd) == 0);
  ok = step(calls.close(fd) == 0) && ok;
  ok = ok && step(calls.rename(temporaryPath.c_str(), target.c_str()) == 0);
  if (!ok) {
    unlink(temporaryPath.c_str());
    return fail(SystemReason(err));
  }
  SyncFolder(target);
  return true;
}

bool TFileDevice::StoreInPlace(const std::string& target, const std::string& bytes) {
  const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure_ = SystemReason(errno);
    return false;
  }
  int err = 0;
  std::string old;
  bool ok = FinishInterruptedRewrite(fd, target, err);
  if (ok && !ReadAll(fd, 0, kMaxIniFileBytes, old, failure_)) ok = false, err = 0;
  ok = ok && RewriteInPlace(fd, target, old, bytes, err);
  const std::string copyPath = ok ? std::string() : KeptCopyPathOf(fd, target);
  close(fd);
  if (ok) return true;
  if (err == EBUSY) failure_ = "a change of it by another user is not finished (" + copyPath + ")";
  else if (err != 0) failure_ = SystemReason(err);
  return false;
}

bool TMemoryDevice::Load(std::string& bytes) const {
  if (RefuseLoad) {
    bytes.clear();
    return false;
  }
  bytes = Bytes;
  return true;
}

bool TMemoryDevice::Store(const std::string& bytes) {
  if (RefuseStore) return false;
  Bytes = bytes;
  ++StoreCount;
  return true;
}

void CheckEightBitText(std::string_view bytes, const std::string& fileName) {
  const bool utf16Mark = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  const std::string_view firstLine = bytes.substr(0, FindLineBreak(bytes, 0));
  if (utf16Mark || firstLine.find('\0') != std::string_view::npos) {
    throw TIniError(fileName + " is UTF-16 text; save it as 8-bit text");
  }
}

std::string LoadWhole(const TIniDevice& device) {
  std::string bytes;
  if (!device.Load(bytes)) throw TIniError::UnableToRead(device.Name(), device.FailureReason());
  CheckEightBitText(bytes, device.Name());
  return bytes;
}

TContentChange ReplaceContent(TIniDevice& device, const std::string& bytes) {
  const std::unique_ptr<TIniDevice::TChangeLock> lock = device.LockForChange();
  TContentChange result;
  if (!device.Load(result.Before)) result.Before.clear();
  result.After = bytes;
  if (!device.Store(bytes)) throw TIniError::UnableToWrite(device.Name(), device.FailureReason());
  return result;
}

TContentChange ChangeContent(TIniDevice& device, const std::function<std::string(const std::string&)>& change) {
  const std::unique_ptr<TIniDevice::TChangeLock> lock = device.LockForChange();
  TContentChange result;
  // A file that exists but cannot be read must not be replaced by the few lines we know.
  if (!device.Load(result.Before)) throw TIniError::UnableToWrite(device.Name(), device.FailureReason());
  CheckEightBitText(result.Before, device.Name());
  result.After = change(result.Before);
  if (result.After != result.Before && !device.Store(result.After)) {
    throw TIniError::UnableToWrite(device.Name(), device.FailureReason());
  }
  return result;
}

// ---- the INI layer ----

TIniFile::TIniFile(std::string fileName) : TIniFile(std::make_shared<TFileDevice>(std::move(fileName))) {}

TIniFile::TIniFile(std::shared_ptr<TIniDevice> device) : TIniFile(std::move(device), kValueLimit) {}

TIniFile::TIniFile(std::shared_ptr<TIniDevice> device, std::size_t valueLimit)
    : device_(std::move(device)), valueLimit_(valueLimit) {}

std::string TIniFile::ReadValue(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  return TIniDocument(LoadWhole(*device_)).ReadValue(section, key, defaultValue, valueLimit_);
}

std::string TIniFile::ReadLayerValue(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
  return TIniDocument(LoadWhole(*device_)).ReadValue(section, key, defaultValue, kValueLimit);
}

std::vector<std::string> TIniFile::ReadSectionKeys(std::string_view section) const {
  return TIniDocument(LoadWhole(*device_)).SectionKeys(section);
}

std::vector<std::string> TIniFile::ReadSectionLines(std::string_view section) const {
  return TIniDocument(LoadWhole(*device_)).SectionLines(section);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return TIniDocument(LoadWhole(*device_)).ValueExists(section, key);
}

int ReadIniInteger(const TIniReader& reader, std::string_view section, std::string_view key, int defaultValue) {
  int value = 0;
  return ParseIniInteger(reader.ReadLayerValue(section, key, ""), value) ? value : defaultValue;
}

TExtIniFile::TExtIniFile(std::string fileName)
    : TExtIniFile(std::make_shared<TFileDevice>(std::move(fileName))) {}

TExtIniFile::TExtIniFile(std::shared_ptr<TIniDevice> device) : TIniFile(std::move(device), kValueLimit) {}

}  // namespace quorvel::model
