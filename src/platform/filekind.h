// SPDX-License-Identifier: MIT
#pragma once
// What kind of file a path names, in the words a refusal uses.
#include <sys/types.h>

#include <optional>
#include <string>

namespace quorvel::platform {

// Why a file of this mode (stat's st_mode) is not read as a plain file: "it is a
// folder", "it is a FIFO", "it is a device", "it is a socket"; nullopt for a regular file.
std::optional<std::string> NotRegularFileReason(mode_t mode);

// Opens `path` for reading only if it is a regular file, without blocking on the way:
// a FIFO with no writer or a device would hang the reader, or never end. The open
// descriptor (blocking again), or -1 with `why`: the system's reason, or the one above.
int OpenRegularFileForReading(const std::string& path, std::string& why);

}  // namespace quorvel::platform
