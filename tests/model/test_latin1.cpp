// SPDX-License-Identifier: MIT
// The conversion between UTF-8 text and the terminal file's Latin-1 bytes.
#include <gtest/gtest.h>

#include <string>

#include "model/latin1.h"

namespace quorvel::model {
namespace {

// All 256 byte values go to UTF-8 and back. The 128 ASCII bytes take one byte each and the upper
// 128 take two each, 384 in all.
TEST(Latin1, EveryLatin1CharacterGoesThereAndBack) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = Utf8FromLatin1(all);
  EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
  const TLatin1Text back = Latin1FromUtf8(utf8);
  ASSERT_TRUE(back.Ok()) << back.problem;
  EXPECT_EQ(back.bytes, all);
  EXPECT_EQ(Latin1FromUtf8("\xC3\xBFx").bytes, "\xFFx");  // "ÿx": one byte FF, as the window sends it
  // The escape text is ordinary ASCII, so it passes through unchanged rather than being read as a
  // byte.
  EXPECT_EQ(Latin1FromUtf8("x'FF'").bytes, "x'FF'");      // raw-byte escapes are plain ASCII
}

// A refused input reports a message, the offset of the first bad byte in the input and empty
// bytes.
TEST(Latin1, ACharacterLatin1LacksOrBytesThatAreNoUtf8AreRefused) {
  struct Case {
    const char* what;
    std::string text;
    std::string problem;
    std::size_t offset;
  };
  // Valid UTF-8 outside Latin-1 is named with its code point; bytes that are not UTF-8 are named
  // by their first byte. The offset is where the sequence starts, e.g. 2 in "ab" followed by
  // Omega.
  const Case cases[] = {
      {"Greek", "ab\xCE\xA9", "\"\xCE\xA9\" (U+03A9) is not a Latin-1 character, which the terminal file holds", 2},
      {"euro sign", "\xE2\x82\xAC", "\"\xE2\x82\xAC\" (U+20AC) is not a Latin-1 character, which the terminal file holds", 0},
      {"emoji", "x\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\" (U+1F600) is not a Latin-1 character, which the terminal file holds", 1},
      {"a Latin-1 byte", "caf\xE9", "the byte x'E9' is not UTF-8 text", 3},
      {"cut sequence", "\xC3", "the byte x'C3' is not UTF-8 text", 0},
      {"over-long", "\xC0\xAF", "the byte x'C0' is not UTF-8 text", 0},
      {"surrogate", "\xED\xA0\x80", "the byte x'ED' is not UTF-8 text", 0},
      {"stray continuation", "a\x80", "the byte x'80' is not UTF-8 text", 1},
  };
  for (const Case& c : cases) {
    const TLatin1Text result = Latin1FromUtf8(c.text);
    EXPECT_FALSE(result.Ok()) << c.what;
    EXPECT_EQ(result.problem, c.problem) << c.what;
    EXPECT_EQ(result.offset, c.offset) << c.what;
    EXPECT_TRUE(result.bytes.empty()) << c.what;
  }
}

// One code point each of one, two, three and four UTF-8 bytes.
TEST(Latin1, AppendUtf8WritesEachLength) {
  std::string text;
  for (const std::uint32_t code : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) AppendUtf8(text, code);
  EXPECT_EQ(text, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quorvel::model
