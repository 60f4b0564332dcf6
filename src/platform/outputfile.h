// SPDX-License-Identifier: MIT
#pragma once
// Output files, written two ways, with one handling of what the disk refuses:
// - a document (a report, a plan, a script, a saved capture) replaces its file at
//   once: it is written to a temporary file beside it, flushed to the disk and
//   renamed over it, so that a reader sees the old file or the whole new one, and a
//   failure leaves the old one as it was and no temporary file behind;
// - a live output (TAP, an event stream, a capture as it is taken) is appended to
//   record by record, each record written whole before the call returns, so that a
//   reader at the other end sees every record at once; "-" is standard output.
// A full disk (ENOSPC, EDQUOT), a file-size limit (EFBIG; SIGXFSZ is ignored by the
// programs) and a reader that went away (EPIPE) are told in one wording,
// OutputFailureText. Qt-free.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform {

// The system calls through which output bytes reach the disk. A test swaps one of
// them for a failing one to reach what a full disk, an I/O error, a size limit or a
// refused rename does; production never changes them.
struct TFileCalls {
  ssize_t (*write)(int fd, const void* bytes, size_t count) = ::write;
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t offset) = ::pwrite;
  int (*ftruncate)(int fd, off_t length) = ::ftruncate;
  int (*fsync)(int fd) = ::fsync;
  int (*close)(int fd) = ::close;
  int (*rename)(const char* from, const char* to) = ::rename;
};

// The calls in use. Not to be changed while another thread writes a file.
TFileCalls& FileCalls();

// Writes all of `bytes` to `fd` through FileCalls(), again after an interruption;
// 0, or the errno of the write that failed (ENOSPC for one that wrote nothing).
int WriteAll(int fd, std::string_view bytes);

// Why an output could not be written, for the user: for what the disk refuses (a full
// disk, a quota, a file-size limit, an I/O error) "the disk refused it (File too
// large)"; for a reader that went away "its reader went away (Broken pipe)"; the
// system's own text for anything else (a folder that does not exist, a refused open).
std::string OutputFailureText(int error);

// What a file that a document replaces through a symbolic link becomes.
enum class TLinks {
  WriteThrough,  // the file the link leads to takes the bytes; the link stays
  Replace,       // the link itself is replaced by a regular file
};

// A document on its way to replacing the file at a path: Open makes the temporary
// file beside it, Write adds bytes, Commit puts it in place. Dropped without a
// successful Commit, the temporary file goes and the old file stays as it was.
//
// The new file keeps the old one's permissions (setuid and setgid aside) and, where
// allowed, its owner and group; a new file gets 0666 less the umask. A file we may
// not write is refused (EACCES), as writing into it would be. A path that
// names something other than a regular file or a folder (a FIFO, a device such as
// /dev/stdout) cannot be replaced: the bytes are written into it instead.
class TReplacement {
 public:
  TReplacement() = default;
  ~TReplacement();
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;

  // 0, or the errno why no temporary file could be made (EISDIR for a folder, ENOENT
  // for an empty path or a missing folder).
  int Open(const std::string& path, TLinks links = TLinks::WriteThrough);
  // Adds `bytes`; after a failure nothing more is written. 0 or the first failure.
  int Write(std::string_view bytes);
  // Flushes the temporary file to the disk and renames it over the path; 0 or the
  // errno of the step that failed (the first failed Write's, if any).
  int Commit();
  // The first failure so far, 0 while none.
  int Error() const { return error_; }

 private:
  void Abandon();

  int fd_ = -1;
  bool direct_ = false;  // writing into the path itself (not a regular file)
  std::string target_;
  std::string temporary_;
  int error_ = 0;
};

// Replaces the file at `path` with `bytes` as TReplacement does; 0 or the errno.
int ReplaceFile(const std::string& path, std::string_view bytes, TLinks links = TLinks::WriteThrough);

// A live output: records appended one by one, each whole before Write returns.
class TAppendFile {
 public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  // Opens `path` emptied (created 0666 less the umask where it does not exist), or
  // for "-" a copy of standard output (SIGPIPE is then ignored, so that a reader that
  // goes away fails a write with EPIPE instead of ending the program). 0 or the
  // errno (ENOENT for an empty path).
  int Open(const std::string& path);
  // Takes over `fd`, already open for writing.
  void Adopt(int fd);
  // Writes `record` whole; after a failure nothing more is written. 0 or the first
  // failure.
  int Write(std::string_view record);
  // Closes the file; 0 or the first failure (also of closing it).
  int Close();
  // The descriptor (-1 when not open), for a writer that works on it itself. Release
  // hands it over: the caller closes it then.
  int Fd() const { return fd_; }
  int Release();
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace quorvel::platform
