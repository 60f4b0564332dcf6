// SPDX-License-Identifier: MIT
#include "platform/lineio.h"

#include <optional>

#include "platform/portwait.h"

namespace quorvel::platform {

TLineTask<TIoResult> ReadBurstOn(TLineEngine::TLine& line, TSerialPort& port, std::uint8_t* buf,
                                 std::size_t capacity, int firstByteTimeoutMs, int gapMs, std::size_t& received) {
  received = 0;
  if (capacity == 0) co_return TIoResult::TimedOut;
  TBurstRead burst(capacity, firstByteTimeoutMs, gapMs);
  for (;;) {
    // Bytes the port decoded ahead are there without the descriptor's word (but a
    // cancel still wins, as it does for the port's own wait).
    TIoResult waited = TIoResult::Ok;
    if (line.IsCancelled()) waited = TIoResult::Cancelled;
    else if (!port.HasPendingInput()) waited = co_await line.Readable(burst.WaitMs());
    std::optional<TIoResult> end = burst.Waited(waited);
    if (!end) {
      std::size_t got = 0;
      const TIoResult taken = port.ReadSome(buf + burst.Received(), burst.Room(), got);
      end = burst.Took(taken, got);
    }
    if (end) {
      received = burst.Received();
      co_return *end;
    }
  }
}

}  // namespace quorvel::platform
