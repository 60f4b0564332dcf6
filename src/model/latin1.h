// SPDX-License-Identifier: MIT
#pragma once
// The one conversion between text (UTF-8, as the command line, plan files and
// the settings carry it) and the terminal file's own encoding, Latin-1: one byte
// per character, U+0000 to U+00FF.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::model {

// Appends the UTF-8 bytes of one code point (up to U+10FFFF).
void AppendUtf8(std::string& text, std::uint32_t code);

// Latin-1 bytes as UTF-8 text; every byte is a character, so nothing is refused.
std::string Utf8FromLatin1(std::string_view latin1);

// UTF-8 text as Latin-1 bytes, or why it cannot be.
struct TLatin1Text {
  std::string bytes;          // the whole text, when `problem` is empty
  std::string problem;        // e.g. "\"Ω\" (U+03A9) is not a Latin-1 character"
  std::size_t offset = 0;     // of the refused character in the UTF-8 text
  bool Ok() const { return problem.empty(); }
};
TLatin1Text Latin1FromUtf8(std::string_view utf8);

}  // namespace quorvel::model
