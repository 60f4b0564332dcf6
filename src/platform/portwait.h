// SPDX-License-Identifier: MIT
#pragma once
// The waits every kind of port is made of: a poll() on the port's descriptor and its
// wake descriptor (an eventfd), so that a Cancel() from another thread ends any wait
// at once. Closing a descriptor does not wake a poll(); writing to the eventfd does.
// ReadBurstWith is the one burst-read loop of every port.
#include <cstddef>
#include <cstdint>

#include "platform/deadline.h"
#include "platform/serialport.h"

namespace quorvel::platform {

// A new wake descriptor (non-blocking, close-on-exec), or -1 with errno set.
int NewWakeDescriptor();
// Makes every wait on `wakeFd` return Cancelled until ClearWake is called. Thread-safe.
void Wake(int wakeFd);
void ClearWake(int wakeFd);

// Sleeps until `fd` is ready for `events` (Ok), reports a hang-up or an error without
// them (Failed), `wakeFd` has been woken (Cancelled, which wins), or timeoutMs passes
// (TimedOut; < 0: no limit). EINTR does not end the wait.
TIoResult WaitForDescriptor(int fd, short events, int wakeFd, int timeoutMs);

// TSerialPort::ReadBurst made of a port's own two steps. `wait(ms)` sleeps until
// something may be taken (Ok), a hang-up (Failed), a cancel (Cancelled) or ms pass
// (TimedOut; < 0: no limit). `take(buffer, room, got)` takes what has arrived without
// waiting: Ok with `got` bytes (0 when nothing has), Failed when the line has ended.
// Bytes that came before a hang-up are handed over first; the next read reports it.
template <typename TWait, typename TTake>
TIoResult ReadBurstWith(std::uint8_t* buf, std::size_t capacity, int firstByteTimeoutMs, int gapMs,
                        std::size_t& received, TWait&& wait, TTake&& take) {
  received = 0;
  if (capacity == 0) return TIoResult::TimedOut;
  const TDeadline deadline(firstByteTimeoutMs);
  for (;;) {
    const TIoResult waited = wait(received == 0 ? deadline.RemainingMs() : gapMs);
    if (waited == TIoResult::Cancelled) return TIoResult::Cancelled;
    if (waited == TIoResult::TimedOut) return received > 0 ? TIoResult::Ok : TIoResult::TimedOut;
    std::size_t got = 0;
    const TIoResult taken = take(buf + received, capacity - received, got);
    received += got;
    if (received == capacity) return TIoResult::Ok;
    if (taken == TIoResult::Failed || (waited == TIoResult::Failed && got == 0))
      return received > 0 ? TIoResult::Ok : TIoResult::Failed;
  }
}

}  // namespace quorvel::platform
