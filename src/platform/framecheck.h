// SPDX-License-Identifier: MIT
#pragma once
// Whether the bytes read so far end at the end of a frame, so that a read can end at
// once instead of after a gap of silence. The one place that knows where the frames of
// both protocols end; the protocols' own receivers still parse and check every byte.
#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

enum class TFrameKind {
  Host,  // STX SEQ data ETX and four hexadecimal checksum digits (ESC + byte inside data)
  Dgi    // STX data ETX and one checksum byte that makes the sum 0
};

// True when bytes[0, count) end with a complete frame of `kind` whose checksum is
// right, or outside any frame: a control byte (ACK, NAK, DC2) is complete in itself,
// and so is a closed frame whose checksum is wrong (its receiver answers it with NAK
// at once). False while the last frame is still open (STX seen, its ETX or checksum
// not yet) and for an empty or null range.
bool EndsAtFrameBoundary(TFrameKind kind, const std::uint8_t* bytes, std::size_t count);

}  // namespace quorvel::platform
