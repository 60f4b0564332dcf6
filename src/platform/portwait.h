// SPDX-License-Identifier: MIT
#pragma once
// The waits every kind of port is made of: a poll() on the port's descriptor and its
// wake descriptor (an eventfd), so that a Cancel() from another thread ends any wait
// at once. Closing a descriptor does not wake a poll(); writing to the eventfd does.
namespace quorvel::platform {

enum class TWaitResult { Ready, HungUp, TimedOut, Cancelled };

// A new wake descriptor (non-blocking, close-on-exec), or -1 with errno set.
int NewWakeDescriptor();
// Makes every wait on `wakeFd` return Cancelled until ClearWake is called. Thread-safe.
void Wake(int wakeFd);
void ClearWake(int wakeFd);

// Sleeps until `fd` is ready for `events` (Ready), reports a hang-up or an error
// without them (HungUp), `wakeFd` has been woken (Cancelled, which wins), or
// timeoutMs passes (TimedOut; < 0: no limit). EINTR does not end the wait.
TWaitResult WaitForDescriptor(int fd, short events, int wakeFd, int timeoutMs);

}  // namespace quorvel::platform
