// SPDX-License-Identifier: MIT
#pragma once
// SHA-256 of a file's bytes, for the reports to name the terminal file a plan ran
// against.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::plan {

// The digest of the bytes as 64 lower-case hexadecimal digits (OpenSSL's); empty
// only if the library cannot compute one.
std::string Sha256Hex(std::string_view bytes);
// The digest of a file's content; nullopt when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);

}  // namespace quorvel::plan
