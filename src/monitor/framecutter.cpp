// SPDX-License-Identifier: MIT
#include "monitor/framecutter.h"

namespace quorvel::monitor {

void TFrameCutter::Cut(std::string_view bytes, const std::function<bool(std::uint8_t)>& isControl,
                       std::vector<TLinePiece>& pieces) {
  using TStep = platform::TFrameScanner::TStep;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (scanner_->Feed(b)) {
      case TStep::Outside:
        // Bytes between frames that are not control bytes gather until something else arrives.
        if (!isControl(b)) {
          stray_.push_back(c);
          break;
        }
        // The pending stray run goes out first, so pieces stay in byte order.
        FlushStray(pieces);
        pieces.push_back({TLinePiece::TKind::Control, std::string(1, c)});
        break;
      case TStep::Start:
        FlushStray(pieces);
        // assign starts the frame afresh and drops any unfinished one.
        frame_.assign(1, c);
        break;
      case TStep::Inside:
        frame_.push_back(c);
        break;
      case TStep::End:
        frame_.push_back(c);
        pieces.push_back({TLinePiece::TKind::Frame, std::move(frame_)});
        // clear() gives the moved-from string a known empty state for the next frame.
        frame_.clear();
        break;
    }
  }
  // A stray run never spans chunks, but an open frame in frame_ waits for the next chunk.
  FlushStray(pieces);
}

void TFrameCutter::Reset() {
  scanner_->Reset();
  frame_.clear();
  stray_.clear();
}

void TFrameCutter::FlushStray(std::vector<TLinePiece>& pieces) {
  if (stray_.empty()) return;
  pieces.push_back({TLinePiece::TKind::Stray, std::move(stray_)});
  stray_.clear();
}

}  // namespace quorvel::monitor
