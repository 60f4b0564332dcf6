// SPDX-License-Identifier: MIT
#include "platform/framecheck.h"

namespace quorvel::platform {
namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kHostChecksumDigits = 4;

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool HostChecksumMatches(const std::uint8_t* digits, std::uint16_t sum) {
  unsigned value = 0;
  for (std::size_t i = 0; i < kHostChecksumDigits; ++i) {
    const int digit = HexDigit(digits[i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value == sum;
}

// A frame that fails its checksum is passed over; the next STX may begin a good one.
bool HasCompleteHostFrame(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    if (bytes[i++] != kStx) continue;
    std::uint16_t sum = kStx;
    if (i >= count) return false;
    sum = static_cast<std::uint16_t>(sum + bytes[i++]);  // SEQ
    bool closed = false;
    while (i < count && !closed) {
      const std::uint8_t b = bytes[i++];
      sum = static_cast<std::uint16_t>(sum + b);
      if (b == kEsc) {
        if (i >= count) return false;
        sum = static_cast<std::uint16_t>(sum + bytes[i++]);
      } else if (b == kEtx) {
        closed = true;
      }
    }
    if (!closed || count - i < kHostChecksumDigits) return false;
    if (HostChecksumMatches(bytes + i, sum)) return true;
    i += kHostChecksumDigits;
  }
  return false;
}

bool HasCompleteDgiFrame(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t b = bytes[i++];
    if (b == kAck) return true;
    if (b != kStx) continue;
    std::uint8_t sum = kStx;
    bool closed = false;
    while (i < count && !closed) {
      const std::uint8_t d = bytes[i++];
      sum = static_cast<std::uint8_t>(sum + d);
      closed = d == kEtx;
    }
    if (!closed || i >= count) return false;
    if (static_cast<std::uint8_t>(sum + bytes[i++]) == 0) return true;
  }
  return false;
}

}  // namespace

bool HasCompleteFrame(TFrameKind kind, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return false;
  return kind == TFrameKind::Host ? HasCompleteHostFrame(bytes, count) : HasCompleteDgiFrame(bytes, count);
}

}  // namespace quorvel::platform
