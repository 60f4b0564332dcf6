// SPDX-License-Identifier: MIT
#pragma once
// TFrameScanner: where each byte of one direction of a line lies relative to the frames
// of its protocol. The ports know no protocol: each protocol's room has its own scanner,
// and hands it (or a test made of it) to the reader that ends a read at the end of a
// frame and to the watcher that cuts a line into frames.
#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

class TFrameScanner {
 public:
  enum class TStep {
    Outside,  // the byte lies outside any frame (a control byte, or a stray one)
    Start,    // the byte opens a frame
    Inside,   // the byte belongs to the open frame
    End       // the byte is the open frame's last
  };

  virtual ~TFrameScanner() = default;
  // Where `b` lies.
  virtual TStep Feed(std::uint8_t b) = 0;
  // True while a frame is open (its first byte seen, its last not yet).
  virtual bool InFrame() const = 0;
  // Forget an open frame (the line was closed).
  virtual void Reset() = 0;
};

// True when bytes[0, count) end outside any frame of a TScanner's protocol: after a
// complete frame, or after a byte outside frames. False while the last frame is still
// open, and for an empty or null range.
template <typename TScanner>
bool EndsOutsideFrame(const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return false;
  TScanner scanner;
  for (std::size_t i = 0; i < count; ++i) scanner.Feed(bytes[i]);
  return !scanner.InFrame();
}

}  // namespace quorvel::platform
