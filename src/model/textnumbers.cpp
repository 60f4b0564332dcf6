// SPDX-License-Identifier: MIT
#include "model/textnumbers.h"

#include <cstdio>

namespace quorvel::model {

// Relies on the digits and each letter range being consecutive character codes, so 'c' gives 'c' -
// 'a' + 10 = 12.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::uint32_t> ParseHexDigits(std::string_view digits, std::uint32_t max) {
  if (digits.empty()) return std::nullopt;
  // The sum is kept in 64 bits and checked against max after every digit, so it is at most 2^32 -
  // 1 before a multiply and never overflows; leading zeros pass, so "000F" with max 15 gives 15.
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> ParseDecimalInt32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // An empty text or a lone sign has no digits and is refused.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The loop stops once the value passes 2^31. This keeps a long run of digits from overflowing,
    // while 2^31 itself still gets through because "-2147483648" is in range.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  // The loop lets +2^31 through, so "2147483648" is refused here, while "-2147483648" gives
  // INT32_MIN.
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Each byte takes three characters at most: two digits and a blank.
  text.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // Cast to unsigned so a byte such as 0xAB gives the indices 10 and 11, never a negative shift.
    const auto u = static_cast<unsigned char>(c);
    if (!text.empty()) text += ' ';
    text += kDigits[u >> 4];
    text += kDigits[u & 0x0F];
  }
  return text;
}

std::string Hex4(std::uint16_t value) {
  // Four digits and the terminating NUL fit; 0xFFFF is the largest value.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(value));
  return buffer;
}

// Plain loops: the INI reader trims every line of a large file.
std::string_view TrimBlanks(std::string_view text) {
  // Only blanks and tabs are removed; a carriage return stays.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string QuotedForMessage(std::string_view text) {
  if (text.size() <= kQuotedLength) return "\"" + std::string(text) + "\"";
  // The text is longer than kQuotedLength here, so text[kQuotedLength] exists.
  std::size_t cut = kQuotedLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a continuation byte
  // Because cut stops on a byte that is not 10xxxxxx, the kept part ends before a character's
  // first byte. For example, with a two-byte character at bytes 79 and 80, cut becomes 79 and the
  // quote keeps 79 bytes.
  return "\"" + std::string(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace quorvel::model
