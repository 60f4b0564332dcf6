// SPDX-License-Identifier: MIT
#pragma once
// TLineListener: hears the bytes of one line as they cross it, each batch with the
// wall-clock time it crossed and the way it went, as the port moved them (nothing
// re-framed, control bytes and stray bytes included). A capture file is made of
// these. Qt-free.
#include <chrono>
#include <string_view>

namespace quorvel::platform {

using TCaptureClock = std::chrono::system_clock;

// The way bytes crossed a line, seen from the host (the application's side).
enum class TCrossing { ToPrinter, FromPrinter };

class TLineListener {
 public:
  virtual ~TLineListener() = default;
  // Called on the thread that moved the bytes (a port's worker, a forwarder), right
  // after they crossed; must not block for long, the line waits meanwhile.
  virtual void Crossed(TCrossing crossing, TCaptureClock::time_point time, std::string_view bytes) = 0;
};

}  // namespace quorvel::platform
