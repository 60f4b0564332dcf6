// SPDX-License-Identifier: MIT
#include "plan/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>

namespace quorvel::plan {

std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest hashes the bytes in one call; if it fails, the result is an empty string, not a
  // partial digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  // Each byte becomes two digits, high nibble first: 0xA3 gives "a" then "3".
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable file gives nullopt. An opened file is read whole into memory before hashing.
  if (!in) return std::nullopt;
  return Sha256Hex(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace quorvel::plan
