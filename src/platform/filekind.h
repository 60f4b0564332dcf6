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

}  // namespace quorvel::platform
