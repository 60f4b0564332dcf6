// SPDX-License-Identifier: MIT
#include "platform/filekind.h"

#include <sys/stat.h>

namespace quorvel::platform {

std::optional<std::string> NotRegularFileReason(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  return "it is not a regular file";
}

}  // namespace quorvel::platform
