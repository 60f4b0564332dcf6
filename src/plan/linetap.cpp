// SPDX-License-Identifier: MIT
#include "plan/linetap.h"

#include <algorithm>
#include <utility>

namespace quorvel::plan {

void TLineTap::Crossed(platform::TCrossing crossing, platform::TCaptureClock::time_point time, std::string_view bytes) {
  if (crossing == platform::TCrossing::FromPrinter) {
    const std::lock_guard lock(mutex_);
    // A printer that never stops sending (busy reports without end) must not fill the
    // memory: what a check reads is in the first bytes of an exchange.
    const std::size_t room = kKeptBytes - std::min(kKeptBytes, fromPrinter_.size());
    fromPrinter_.append(bytes.substr(0, std::min(room, bytes.size())));
  }
  if (next_) next_->Crossed(crossing, time, bytes);
}

std::string TLineTap::Take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(fromPrinter_, {});
}

}  // namespace quorvel::plan
