// SPDX-License-Identifier: MIT
#pragma once
// TFrameCutter: one direction of a watched line cut into the pieces its decoder
// names: complete frames, control bytes and runs of stray bytes, in byte order. A
// frame may be split across chunks; bytes of an open frame wait for the next chunk.
// Where frames begin and end is the protocol's frame scanner's rule; which bytes outside
// a frame are control bytes is the caller's. Qt-free.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framescanner.h"

namespace quorvel::monitor {

struct TLinePiece {
  enum class TKind { Control, Frame, Stray };
  TKind kind;
  std::string bytes;  // one control byte, a frame from its STX to its last checksum byte, or a stray run
};

class TFrameCutter {
 public:
  // `scanner`: the protocol's own, for this cutter alone.
  explicit TFrameCutter(std::unique_ptr<platform::TFrameScanner> scanner) : scanner_(std::move(scanner)) {}

  // Appends the pieces of `bytes` to `pieces`. A byte outside any frame for which
  // `isControl` is true is a piece of its own; other such bytes gather into a stray run,
  // which ends before the next control byte or frame and at the end of the chunk.
  void Cut(std::string_view bytes, const std::function<bool(std::uint8_t)>& isControl,
           std::vector<TLinePiece>& pieces);
  // Forgets an open frame (its sender closed the line).
  void Reset();

 private:
  void FlushStray(std::vector<TLinePiece>& pieces);

  std::unique_ptr<platform::TFrameScanner> scanner_;
  std::string frame_;
  std::string stray_;
};

}  // namespace quorvel::monitor
