// SPDX-License-Identifier: MIT
// The capture writer's own promises: blocks that add up, and a failed write that is
// remembered instead of going on silently. (tshark reads real captures in
// tests/cli/test_cli_capture.cpp.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pcapng.h"

namespace {

using quorvel::platform::TCaptureClock;
using quorvel::platform::TCapturedLine;
using quorvel::platform::TCrossing;
using quorvel::platform::TPcapngWriter;

// Reads the 32-bit word at byte offset `at` in host byte order; memcpy avoids an unaligned read
// from the string's buffer.
std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

TEST(Pcapng, BlocksFollowEachOtherWithTheirLengthAtBothEnds) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TPcapngWriter writer(out);
  // AddLine returns the index that Record later takes to name the line: the first line added is 0
  // and the next is 1.
  EXPECT_EQ(writer.AddLine("host", TCapturedLine::Host, "/dev/ttyS0"), 0u);
  EXPECT_EQ(writer.AddLine("fiscal", TCapturedLine::Fiscal), 1u);
  writer.Record(1, TCrossing::ToPrinter, TCaptureClock::now(), "\x05");
  // A 1001-byte payload is not a multiple of 4, so the block must be padded for the length checks
  // below to hold.
  writer.Record(0, TCrossing::FromPrinter, TCaptureClock::now(), std::string(1001, 'x'));
  // Index 7 names no line that was added, so no block comes of it: the expected list ends with two
  // packet blocks, not three.
  writer.Record(7, TCrossing::FromPrinter, TCaptureClock::now(), "no such line: left out");
  EXPECT_EQ(writer.Error(), 0);

  // After the writes the position is at the end, so ftell gives the file's size.
  std::string bytes(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
  std::vector<std::uint32_t> types;
  // Walks the file block by block: a block's total length is at offset 4 and again in its last
  // four bytes, and the next block starts right after it. A length not divisible by 4, or one
  // running past the end, stops the test.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::uint32_t length = Word(bytes, at + 4);
    ASSERT_EQ(length % 4, 0u);
    ASSERT_LE(at + length, bytes.size());
    EXPECT_EQ(Word(bytes, at + length - 4), length);
    types.push_back(Word(bytes, at));
    at += length;
  }
  // pcapng's section header type, then one interface description (type 1) per AddLine and one
  // enhanced packet block (type 6) per Record that named an existing line.
  EXPECT_EQ(types, (std::vector<std::uint32_t>{0x0A0D0D0A, 1, 1, 6, 6}));
}

TEST(Pcapng, AFailedWriteIsRememberedAndNothingMoreIsWritten) {
  // /dev/full opens for writing, but every write to it fails with ENOSPC.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  TPcapngWriter writer(full);
  // The failure is already known once construction ends, before any line is added.
  EXPECT_EQ(writer.Error(), ENOSPC);
  writer.AddLine("host", TCapturedLine::Host);
  writer.Record(0, TCrossing::ToPrinter, TCaptureClock::now(), "\x06");
  // The later calls leave the first error in place instead of clearing or replacing it.
  EXPECT_EQ(writer.Error(), ENOSPC);
  std::fclose(full);
}

}  // namespace
