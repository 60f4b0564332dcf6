// SPDX-License-Identifier: MIT
#include "platform/framecheck.h"

namespace quorvel::platform {
namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kEsc = 0x1B;

// Bytes of a frame after its ETX: the host's four checksum digits, the DGI's one byte.
std::size_t ChecksumLength(TFrameKind kind) { return kind == TFrameKind::Host ? 4 : 1; }

}  // namespace

TFrameScanner::TStep TFrameScanner::Feed(std::uint8_t b) {
  switch (state_) {
    case TState::Outside:
      if (b != kStx) return TStep::Outside;
      state_ = TState::Inside;
      return TStep::Start;
    case TState::Inside:
      // The host's SEQ byte cannot be ESC or ETX in a well-formed frame; taken as data.
      if (b == kEsc && kind_ == TFrameKind::Host) {
        state_ = TState::Escaped;
      } else if (b == kEtx) {
        state_ = TState::Checksum;
        checksumLeft_ = ChecksumLength(kind_);
      }
      return TStep::Inside;
    case TState::Escaped:
      state_ = TState::Inside;
      return TStep::Inside;
    case TState::Checksum:
      if (--checksumLeft_ > 0) return TStep::Inside;
      state_ = TState::Outside;
      return TStep::End;
  }
  return TStep::Outside;
}

bool EndsAtFrameBoundary(TFrameKind kind, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return false;
  TFrameScanner scanner(kind);
  for (std::size_t i = 0; i < count; ++i) scanner.Feed(bytes[i]);
  return !scanner.InFrame();
}

}  // namespace quorvel::platform
