// SPDX-License-Identifier: MIT
#include "model/keptcopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "model/extinifile.h"
#include "model/systemcalls.h"

namespace quorvel::model {
namespace {

constexpr std::string_view kCopyTag = "quorvel-keep 1 ";

// Both CompleteCopy and Holds pair this checksum with a size test: they tell a complete copy from
// a cut one, and a file holding the new bytes whole from anything else.
std::uint64_t Checksum(std::string_view bytes) {  // FNV-1a, 64 bits
  std::uint64_t sum = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 0x100000001b3ULL;
  }
  return sum;
}

// What the first line of a copy says.
struct TCopyHead {
  // device and inode name the file the copy belongs to; the old fields describe the bytes kept in
  // the copy, the new fields the bytes the rewrite writes into the file.
  std::uint64_t device = 0, inode = 0;
  std::uint64_t oldSize = 0, oldSum = 0;
  std::uint64_t newSize = 0, newSum = 0;
};

std::string HeadLine(const TCopyHead& head) {
  char line[200];
  // Sizes and ids are decimal and checksums are 16 hex digits, matching what CompleteCopy scans;
  // six 20-digit numbers with their spaces fit in the 200-byte buffer.
  std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %016" PRIx64 " %" PRIu64 " %016" PRIx64 "\n",
                head.device, head.inode, head.oldSize, head.oldSum, head.newSize, head.newSum);
  return std::string(kCopyTag) + line;
}

// The head and the old bytes of a complete copy; nullopt for anything else.
std::optional<std::string> CompleteCopy(const std::string& copy, TCopyHead& head) {
  // Only the first newline counts: the head line holds none, and the old bytes after it may hold
  // any.
  const std::size_t lineEnd = copy.find('\n');
  if (!copy.starts_with(kCopyTag) || lineEnd == std::string::npos) return std::nullopt;
  const std::string fields = copy.substr(kCopyTag.size(), lineEnd - kCopyTag.size());
  if (std::sscanf(fields.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNx64 " %" SCNu64 " %" SCNx64,
                  &head.device, &head.inode, &head.oldSize, &head.oldSum, &head.newSize, &head.newSum) != 6)
    return std::nullopt;
  std::string old = copy.substr(lineEnd + 1);
  // A copy cut short while it was being written fails here, by size or checksum, and so reads as
  // incomplete.
  if (old.size() != head.oldSize || Checksum(old) != head.oldSum) return std::nullopt;
  return old;
}

bool Holds(const std::string& bytes, std::uint64_t size, std::uint64_t sum) {
  return bytes.size() == size && Checksum(bytes) == sum;
}

bool ReadFrom(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  // pread starts at offset 0 whatever the descriptor's position and reads until it returns 0 at
  // end of file; EINTR retries the same offset.
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Anything past kMaxIniFileBytes plus 4096 bytes is refused; a copy of a file at the limit
    // still fits, since its head line stays under 200 bytes.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxIniFileBytes + 4096) return false;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

bool WriteAllAt(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = SystemCalls().pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  // Truncation removes what a longer earlier content left beyond the new end: 10 old bytes
  // overwritten by 6 new ones leave only the 6.
  return SystemCalls().ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Flushes the folder so the copy's creation or removal reaches the disk; failures are ignored.
  fsync(fd);
  close(fd);
}

// The copy of `target`, read whole when it exists, is ours to trust (written by this
// user or the file's owner) and belongs to the file on `fd`; false otherwise, with
// `stale` set for a copy that exists and belongs to no rewrite of this file.
bool ReadCopyOf(int fd, const std::string& copyPath, std::string& copy, bool& stale) {
  stale = false;
  // O_NOFOLLOW refuses a symbolic link in the copy's place, and O_NONBLOCK keeps the open of a
  // FIFO from blocking; S_ISREG then refuses anything but a regular file.
  const int copyFd = open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (copyFd < 0) return false;
  struct stat copyInfo {};
  struct stat fileInfo {};
  const bool trusted = fstat(copyFd, &copyInfo) == 0 && fstat(fd, &fileInfo) == 0 && S_ISREG(copyInfo.st_mode) &&
                       (copyInfo.st_uid == geteuid() || copyInfo.st_uid == fileInfo.st_uid);
  const bool read = trusted && ReadFrom(copyFd, copy);
  close(copyFd);
  if (!read) return false;
  TCopyHead head;
  // stale is only set for a copy read whole; an unreadable or untrusted copy returns false with
  // stale false.
  stale = !CompleteCopy(copy, head) || head.device != static_cast<std::uint64_t>(fileInfo.st_dev) ||
          head.inode != static_cast<std::uint64_t>(fileInfo.st_ino);
  return true;
}

std::string FolderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  // The folder keeps its trailing slash and is empty for a bare name, so callers just prepend it:
  // "conf/a.ini" gives "conf/.a.ini.keep" below.
  return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

// Where earlier versions kept the copy: ".NAME.keep", after the name used.
std::string CopyPathByName(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return FolderOf(target) + "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".keep";
}

// The places a copy of the file on `fd` may be, this version's first.
std::vector<std::string> CopyPathsOf(int fd, const std::string& target) {
  std::vector<std::string> paths;
  if (std::string path = KeptCopyPathOf(fd, target); !path.empty()) paths.push_back(std::move(path));
  paths.push_back(CopyPathByName(target));
  return paths;
}

}  // namespace

std::string KeptCopyPath(const std::string& target, dev_t device, ino_t inode) {
  // "conf/a.ini" on device 2049, inode 131 gives "conf/.quorvel-keep-2049-131".
  return FolderOf(target) + ".quorvel-keep-" + std::to_string(static_cast<std::uint64_t>(device)) + "-" +
         std::to_string(static_cast<std::uint64_t>(inode));
}

std::string KeptCopyPathOf(int fd, const std::string& target) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  return KeptCopyPath(target, info.st_dev, info.st_ino);
}

bool KeptCopyThere(const std::string& target) {
  struct stat file {};
  struct stat copy {};
  // stat follows links to the target, while lstat also counts a copy that is itself a link; the
  // by-name copy is tested even when the target cannot be stat'ed.
  if (stat(target.c_str(), &file) == 0 &&
      lstat(KeptCopyPath(target, file.st_dev, file.st_ino).c_str(), &copy) == 0)
    return true;
  return lstat(CopyPathByName(target).c_str(), &copy) == 0;
}

std::string KeptCopyBytes(dev_t device, ino_t inode, const std::string& oldBytes, const std::string& newBytes) {
  const TCopyHead head{static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(inode), oldBytes.size(),
                       Checksum(oldBytes),                 newBytes.size(),                    Checksum(newBytes)};
  return HeadLine(head) + oldBytes;
}

bool RewriteInPlace(int fd, const std::string& target, const std::string& oldBytes, const std::string& newBytes,
                    int& err) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return err = errno, false;
  const std::string copyPath = KeptCopyPath(target, info.st_dev, info.st_ino);
  // O_EXCL turns the copy into this rewrite's claim on the file: a second writer finds it there
  // and gets EBUSY.
  const int copyFd = open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (copyFd < 0) return err = errno == EEXIST ? EBUSY : errno, false;
  const std::string copy = KeptCopyBytes(info.st_dev, info.st_ino, oldBytes, newBytes);
  // Whoever may read the file may read its old bytes: a reader that cannot finish the
  // rewrite reads them from the copy.
  fchmod(copyFd, info.st_mode & 0644);
  // The 0644 mask keeps the file's read bits and only the owner's write bit, so a 0664 file gives
  // a 0644 copy. The copy must be whole on the disk before the file is touched; any failure up to
  // here removes it and leaves the file untouched.
  bool ok = WriteAllAt(copyFd, copy) && SystemCalls().fsync(copyFd) == 0;
  err = ok ? 0 : errno;
  if (SystemCalls().close(copyFd) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    unlink(copyPath.c_str());
    return false;
  }
  // The folder is flushed so the copy's name survives a crash while the file is half written.
  SyncFolderOf(copyPath);
  if (!WriteAllAt(fd, newBytes) || SystemCalls().fsync(fd) != 0) {
    // err keeps the errno of the failed write, not of the restore below.
    err = errno;
    // Put the old bytes back; when even that fails the copy stays for the next one.
    if (WriteAllAt(fd, oldBytes) && SystemCalls().fsync(fd) == 0) unlink(copyPath.c_str());
    return false;
  }
  unlink(copyPath.c_str());
  return true;
}

bool FinishInterruptedRewrite(int fd, const std::string& target, int& err) {
  for (const std::string& copyPath : CopyPathsOf(fd, target)) {
    std::string copy;
    bool stale = false;
    if (!ReadCopyOf(fd, copyPath, copy, stale)) continue;
    if (!stale) {
      TCopyHead head;
      // Not stale means CompleteCopy succeeded inside ReadCopyOf, so old holds a value here.
      const std::optional<std::string> old = CompleteCopy(copy, head);
      std::string current;
      if (!ReadFrom(fd, current)) return err = errno, false;
      // The file keeps its bytes when it holds the whole new content or already the old one;
      // anything else, such as a half-written mix, gets the old bytes back.
      if (!Holds(current, head.newSize, head.newSum) && current != *old) {
        if (!WriteAllAt(fd, *old) || SystemCalls().fsync(fd) != 0) return err = errno, false;
      }
    }
    // Stale copies reach here too and are removed without touching the file; skipped copies stay.
    unlink(copyPath.c_str());
    SyncFolderOf(copyPath);
  }
  return true;
}

std::optional<std::string> BytesBeforeRewrite(int fd, const std::string& target, const std::string& current) {
  for (const std::string& copyPath : CopyPathsOf(fd, target)) {
    std::string copy;
    bool stale = false;
    // The first complete, trusted copy of this file decides, and nothing is removed, since this
    // reader does not change the file.
    if (!ReadCopyOf(fd, copyPath, copy, stale) || stale) continue;
    TCopyHead head;
    std::optional<std::string> old = CompleteCopy(copy, head);
    if (Holds(current, head.newSize, head.newSum)) return std::nullopt;
    return old;
  }
  return std::nullopt;
}

}  // namespace quorvel::model
