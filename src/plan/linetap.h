// SPDX-License-Identifier: MIT
#pragma once
// The bytes that came from the printer during one exchange, as the port moved them
// (frames the controls drop, a wrong checksum, stray bytes included): what a check of
// the printer's protocol reads. Heard on the port's worker thread, taken on the
// owner's. Whatever else listens to the line (a capture) still hears every byte.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/linelistener.h"

namespace quorvel::plan {

class TLineTap final : public platform::TLineListener {
 public:
  // `next` hears every byte too (nullptr: nobody); it must outlive the tap.
  explicit TLineTap(platform::TLineListener* next = nullptr) : next_(next) {}

  void Crossed(platform::TCrossing crossing, platform::TCaptureClock::time_point time, std::string_view bytes) override;
  // At most this many of the printer's bytes are kept between two Takes; the rest is
  // passed on to `next` only.
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
  // The printer's bytes since the last Take (the first kKeptBytes), and forgets them.
  std::string Take();

 private:
  platform::TLineListener* next_;
  std::mutex mutex_;
  std::string fromPrinter_;
};

}  // namespace quorvel::plan
