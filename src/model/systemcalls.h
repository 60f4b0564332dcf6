// SPDX-License-Identifier: MIT
#pragma once
// The system calls through which a file's new bytes reach the disk (TFileDevice's
// replacement and the rewrite in place of keptcopy.h). A test swaps one of them
// for a failing one to reach what a full disk, an I/O error or a refused rename
// does, without root and without a special file system; production never changes
// them.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace quorvel::model {

struct TSystemCalls {
  ssize_t (*write)(int fd, const void* bytes, size_t count) = ::write;
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t offset) = ::pwrite;
  int (*ftruncate)(int fd, off_t length) = ::ftruncate;
  int (*fsync)(int fd) = ::fsync;
  int (*close)(int fd) = ::close;
  int (*rename)(const char* from, const char* to) = ::rename;
};

// The calls in use. Not to be changed while another thread writes a file.
inline TSystemCalls& SystemCalls() {
  static TSystemCalls calls;
  return calls;
}

}  // namespace quorvel::model
