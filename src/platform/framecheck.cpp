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

bool EndsAtFrameBoundary(TFrameKind kind, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return false;
  enum class TState { Outside, Inside, Escaped, Checksum };
  TState state = TState::Outside;
  std::size_t checksumLeft = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state) {
      case TState::Outside:
        if (b == kStx) state = TState::Inside;
        break;
      case TState::Inside:
        // The host's SEQ byte cannot be ESC or ETX in a well-formed frame; taken as data.
        if (b == kEsc && kind == TFrameKind::Host) {
          state = TState::Escaped;
        } else if (b == kEtx) {
          state = TState::Checksum;
          checksumLeft = ChecksumLength(kind);
        }
        break;
      case TState::Escaped:
        state = TState::Inside;
        break;
      case TState::Checksum:
        if (--checksumLeft == 0) state = TState::Outside;
        break;
    }
  }
  return state == TState::Outside;
}

}  // namespace quorvel::platform
