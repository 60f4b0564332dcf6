// SPDX-License-Identifier: MIT
#include "plan/linetap.h"

#include <utility>

namespace quorvel::plan {

void TLineTap::Crossed(platform::TCrossing crossing, platform::TCaptureClock::time_point time, std::string_view bytes) {
  if (crossing == platform::TCrossing::FromPrinter) {
    const std::lock_guard lock(mutex_);
    fromPrinter_.append(bytes);
  }
  if (next_) next_->Crossed(crossing, time, bytes);
}

std::string TLineTap::Take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(fromPrinter_, {});
}

}  // namespace quorvel::plan
