// SPDX-License-Identifier: MIT
#include "model/latin1.h"

#include <cstdio>

namespace quorvel::model {

void AppendUtf8(std::string& text, std::uint32_t code) {
  // Below 0x80 one byte, below 0x800 two, below 0x10000 three, else four; for example 0xE9 gives
  // C3 A9.
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Each byte is its own code point 0 to 255 and becomes one or two bytes, so the reserve is a lower
// bound.
std::string Utf8FromLatin1(std::string_view latin1) {
  std::string text;
  text.reserve(latin1.size());
  for (const char c : latin1) AppendUtf8(text, static_cast<unsigned char>(c));
  return text;
}

namespace {

// The code point starting at `at` and its length in bytes; nullopt for bytes that
// are no UTF-8 (a stray continuation byte, a cut or over-long sequence, a surrogate).
std::optional<std::uint32_t> NextCodePoint(std::string_view text, std::size_t at, std::size_t& length) {
  // On every failure length is set to 1, so the caller reports the lead byte at its own offset.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  // least is the smallest code that needs this length; the test below uses it to refuse over-long
  // forms.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    length = 1;
    return std::nullopt;
  }
  if (at + length > text.size()) {
    length = 1;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below least 0x80, and is refused as over-long; surrogates and codes above
  // 0x10FFFF are refused as well.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    length = 1;
    return std::nullopt;
  }
  return code;
}

}  // namespace

TLatin1Text Latin1FromUtf8(std::string_view utf8) {
  TLatin1Text result;
  result.bytes.reserve(utf8.size());
  // The first problem ends the conversion: offset is its byte position in utf8, and bytes is
  // cleared, so a caller gets either the whole text or none.
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    const std::optional<std::uint32_t> code = NextCodePoint(utf8, at, length);
    if (!code) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(utf8[at]));
      result.problem = std::string("the byte x'") + byte + "' is not UTF-8 text";
      result.offset = at;
      result.bytes.clear();
      return result;
    }
    // "€" (E2 82 AC) decodes to 0x20AC, above 0xFF, and is refused with "U+20AC" in the message;
    // "é" (C3 A9) becomes the single byte E9.
    if (*code > 0xFF) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(*code));
      result.problem = "\"" + std::string(utf8.substr(at, length)) + "\" (" + name +
                       ") is not a Latin-1 character, which the terminal file holds";
      result.offset = at;
      result.bytes.clear();
      return result;
    }
    result.bytes += static_cast<char>(*code);
    at += length;
  }
  return result;
}

}  // namespace quorvel::model
