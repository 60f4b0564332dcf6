// SPDX-License-Identifier: MIT
// Where a read may end: at the end of a frame of either protocol, never inside one.
#include <gtest/gtest.h>

#include <string>

#include "platform/framecheck.h"

using namespace quorvel::platform;

namespace {

// Lets the cases below be written as strings while the check takes raw bytes and a length.
bool Ends(TFrameKind kind, const std::string& bytes) {
  return EndsAtFrameBoundary(kind, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

// A host frame runs from STX to ETX plus four checksum digits, and ESC escapes the next byte. ACK
// and DC2 bytes outside a frame are boundaries of their own, so a read may end after them.
TEST(FrameBoundary, HostFrames) {
  // 02 20 2A 03 + "004F": compatible, SEQ 0x20, one field "*".
  const std::string frame = std::string("\x02\x20\x2A\x03", 4) + "004F";
  struct Case {
    const char* name;
    std::string bytes;
    bool ends;
  };
  const Case cases[] = {
      {"nothing", "", false},
      {"a whole frame", frame, true},
      {"ACK alone", "\x06", true},
      {"ACK and a whole frame", "\x06" + frame, true},
      {"DC2 busy reports", "\x06\x12\x12", true},
      {"STX only", "\x06\x02", false},
      {"up to ETX", frame.substr(0, 4), false},
      {"three checksum digits", frame.substr(0, 7), false},
      {"an intermediate frame and the start of the next", frame + "\x02\x80", false},
      {"an escaped ETX does not close the frame", std::string("\x02\x81\x1B\x03", 4) + "0000", false},
      {"escaped ETX, then the real one", std::string("\x02\x81\x1B\x03\x03", 5) + "00A4", true},
      {"ESC as the last byte", std::string("\x02\x81\x41\x1B", 4), false},
      {"a closed frame with a wrong checksum", std::string("\x02\x20\x2A\x03", 4) + "FFFF", true},
  };
  // The wrong-checksum case ends at a boundary too: this check looks only at where frames close,
  // not whether their checksums are right.
  for (const auto& c : cases) EXPECT_EQ(Ends(TFrameKind::Host, c.bytes), c.ends) << c.name;
  // A null buffer is never a boundary, whatever length comes with it.
  EXPECT_FALSE(EndsAtFrameBoundary(TFrameKind::Host, nullptr, 3));
}

// A DGI frame ends one byte after ETX, with that checksum byte. On this line ESC is ordinary data
// and ACK counts only outside a frame.
TEST(FrameBoundary, DgiFrames) {
  // 02 "0010" 03 and the byte that makes the sum 0 (0x3A).
  const std::string frame = std::string("\x02", 1) + "0010" + "\x03\x3A";
  struct Case {
    const char* name;
    std::string bytes;
    bool ends;
  };
  const Case cases[] = {
      {"ACK", "\x06", true},
      {"NAK", "\x15", true},
      {"a whole frame", frame, true},
      {"no checksum byte yet", frame.substr(0, 6), false},
      {"ESC is data on this line", std::string("\x02\x1B\x03\x00", 4), true},
      {"ACK inside a frame is data", std::string("\x02\x06", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Ends(TFrameKind::Dgi, c.bytes), c.ends) << c.name;
}
