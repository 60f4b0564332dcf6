// SPDX-License-Identifier: MIT
#include "platform/filekind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {

// S_ISREG is tested first, so a regular file gets nullopt; the later tests only pick the wording,
// and any kind not named falls through to the general reason.
std::optional<std::string> NotRegularFileReason(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  return "it is not a regular file";
}

int OpenRegularFileForReading(const std::string& path, std::string& why) {
  // O_NONBLOCK lets the open itself return at once on a FIFO with no writer; the kind is then
  // checked on the open descriptor, so the file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // On every failure after the open, the descriptor is closed before -1 is returned. Only a
  // regular file has O_NONBLOCK cleared, so reads of the returned descriptor block as usual.
  if (::fstat(fd, &info) != 0) why = std::strerror(errno);
  else if (const auto notRegular = NotRegularFileReason(info.st_mode)) why = *notRegular;
  else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    why = std::strerror(errno);
  else
    return fd;
  ::close(fd);
  return -1;
}

}  // namespace quorvel::platform
