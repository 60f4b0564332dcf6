// SPDX-License-Identifier: MIT
#pragma once
// The waits every kind of port is made of: a poll() on the port's descriptor and its
// wake descriptor (an eventfd), so that a Cancel() from another thread ends any wait
// at once. Closing a descriptor does not wake a poll(); writing to the eventfd does.
// ReadBurstWith is the one burst-read loop of every port.
#include <cstddef>
#include <cstdint>
#include <optional>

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

// The rule of one burst read, step by step, for a loop that waits its own way (a
// blocking poll, or a coroutine on the line engine): wait up to WaitMs(), tell the
// rule how the wait ended, take what has arrived without waiting, tell the rule what
// the take gave; a step that returns a result ends the read. It waits up to
// `firstByteTimeoutMs` (< 0: no limit) for the first byte, then `gapMs` for each next
// one; Ok only when at least one byte arrived. Bytes that came before a hang-up are
// handed over first; the next read reports it.
class TBurstRead {
 public:
  // `capacity` > 0 (a caller with no room gives TimedOut without reading).
  TBurstRead(std::size_t capacity, int firstByteTimeoutMs, int gapMs)
      : capacity_(capacity), deadline_(firstByteTimeoutMs), gapMs_(gapMs) {}
  // How long the next wait may take (< 0: no limit).
  int WaitMs() const { return received_ == 0 ? deadline_.RemainingMs() : gapMs_; }
  // After a wait that ended with `waited` (Ok: something may be taken; Failed: a
  // hang-up): the read's result, or nullopt to take now.
  std::optional<TIoResult> Waited(TIoResult waited) {
    waited_ = waited;
    if (waited == TIoResult::Cancelled) return TIoResult::Cancelled;
    if (waited == TIoResult::TimedOut) return received_ > 0 ? TIoResult::Ok : TIoResult::TimedOut;
    return std::nullopt;
  }
  // After a take that gave `got` bytes (0 when nothing had come) with `taken` (Failed:
  // the line has ended): the read's result, or nullopt to wait again.
  std::optional<TIoResult> Took(TIoResult taken, std::size_t got) {
    received_ += got;
    if (received_ == capacity_) return TIoResult::Ok;
    if (taken == TIoResult::Failed || (waited_ == TIoResult::Failed && got == 0))
      return received_ > 0 ? TIoResult::Ok : TIoResult::Failed;
    return std::nullopt;
  }
  // The bytes taken so far; the next take goes to buffer + Received().
  std::size_t Received() const { return received_; }
  std::size_t Room() const { return capacity_ - received_; }

 private:
  const std::size_t capacity_;
  const TDeadline deadline_;
  const int gapMs_;
  std::size_t received_ = 0;
  TIoResult waited_ = TIoResult::Ok;
};

// TSerialPort::ReadBurst made of a port's own two steps. `wait(ms)` sleeps until
// something may be taken (Ok), a hang-up (Failed), a cancel (Cancelled) or ms pass
// (TimedOut; < 0: no limit). `take(buffer, room, got)` takes what has arrived without
// waiting: Ok with `got` bytes (0 when nothing has), Failed when the line has ended.
template <typename TWait, typename TTake>
TIoResult ReadBurstWith(std::uint8_t* buf, std::size_t capacity, int firstByteTimeoutMs, int gapMs,
                        std::size_t& received, TWait&& wait, TTake&& take) {
  received = 0;
  if (capacity == 0) return TIoResult::TimedOut;
  TBurstRead burst(capacity, firstByteTimeoutMs, gapMs);
  for (;;) {
    std::optional<TIoResult> end = burst.Waited(wait(burst.WaitMs()));
    if (!end) {
      std::size_t got = 0;
      const TIoResult taken = take(buf + burst.Received(), burst.Room(), got);
      end = burst.Took(taken, got);
    }
    if (end) {
      received = burst.Received();
      return *end;
    }
  }
}

}  // namespace quorvel::platform
