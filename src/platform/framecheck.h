// SPDX-License-Identifier: MIT
#pragma once
// Where the frames of both protocols begin and end, byte by byte, so that a read can
// end at once at the end of a frame instead of after a gap of silence, and a watcher
// of the line can cut what it sees into frames. The one place that knows where the
// frames of both protocols end; the protocols' own receivers still parse and check
// every byte.
#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

enum class TFrameKind {
  Host,  // STX SEQ data ETX and four hexadecimal checksum digits (ESC + byte inside data)
  Dgi    // STX data ETX and one checksum byte that makes the sum 0
};

// Follows one direction of a line byte by byte.
class TFrameScanner {
 public:
  enum class TStep {
    Outside,  // the byte lies outside any frame (a control byte, or a stray one)
    Start,    // the byte is a frame's STX
    Inside,   // the byte belongs to the open frame
    End       // the byte is the open frame's last (its last checksum byte)
  };

  explicit TFrameScanner(TFrameKind kind) : kind_(kind) {}
  // Where `b` lies. Inside a frame every byte is data until its ETX, STX included.
  TStep Feed(std::uint8_t b);
  // True while a frame is open (STX seen, its ETX or checksum not yet).
  bool InFrame() const { return state_ != TState::Outside; }
  // Forget an open frame (the line was closed).
  void Reset() { state_ = TState::Outside; }

 private:
  enum class TState { Outside, Inside, Escaped, Checksum };
  TFrameKind kind_;
  TState state_ = TState::Outside;
  std::size_t checksumLeft_ = 0;
};

// True when bytes[0, count) end with a complete frame of `kind` whose checksum is
// right, or outside any frame: a control byte (ACK, NAK, DC2) is complete in itself,
// and so is a closed frame whose checksum is wrong (its receiver answers it with NAK
// at once). False while the last frame is still open (STX seen, its ETX or checksum
// not yet) and for an empty or null range.
bool EndsAtFrameBoundary(TFrameKind kind, const std::uint8_t* bytes, std::size_t count);

}  // namespace quorvel::platform
