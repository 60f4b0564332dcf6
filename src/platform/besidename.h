// SPDX-License-Identifier: MIT
#pragma once
// The names of the hidden files written beside a file while it is replaced (a temporary
// file, a report put in place at the end).
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform {

// ".NAME" + `tag`, the start of such a file's name, leaving `room` bytes for what the
// caller adds (a process id, a counter, mkstemp's XXXXXX) within the longest name a
// folder takes (255 bytes). A NAME too long for that is cut at a character and marked
// "~" and eight hexadecimal digits of its hash, so that the result stays one per name.
std::string BesideNamePrefix(std::string_view name, std::string_view tag, std::size_t room);

}  // namespace quorvel::platform
