// SPDX-License-Identifier: MIT
#pragma once
// Whether the bytes read so far hold a complete answer frame, so that a read can end at
// once instead of after a gap of silence. The one place that knows where the frames of
// both protocols end; the protocols' own receivers still parse and check every byte.
#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

enum class TFrameKind {
  Host,  // STX SEQ data ETX and four hexadecimal checksum digits (ESC + byte inside data)
  Dgi    // STX data ETX and one checksum byte that makes the sum 0; or a lone ACK
};

// True when bytes[0, count) hold a complete frame of `kind` whose checksum is right
// (for the DGI line also an ACK outside a frame). Anything else (no frame, an incomplete
// one, a wrong checksum, an empty or null range) gives false.
bool HasCompleteFrame(TFrameKind kind, const std::uint8_t* bytes, std::size_t count);

}  // namespace quorvel::platform
