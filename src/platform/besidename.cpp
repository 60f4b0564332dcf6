// SPDX-License-Identifier: MIT
#include "platform/besidename.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace quorvel::platform {

std::string BesideNamePrefix(std::string_view name, std::string_view tag, std::size_t room) {
  constexpr std::size_t kMostName = NAME_MAX;
  constexpr std::size_t kHashBytes = 9;  // "~" and eight hexadecimal digits
  if (1 + name.size() + tag.size() + room <= kMostName) return "." + std::string(name) + std::string(tag);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  const std::size_t taken = 1 + tag.size() + room + kHashBytes;
  std::size_t keep = taken < kMostName ? kMostName - taken : 0;
  // Not within a UTF-8 character: back to the start of the one the cut falls in.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char mark[kHashBytes + 1];
  std::snprintf(mark, sizeof mark, "~%08x", hash);
  return "." + std::string(name.substr(0, keep)) + mark + std::string(tag);
}

}  // namespace quorvel::platform
