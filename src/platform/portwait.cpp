// SPDX-License-Identifier: MIT
#include "platform/portwait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/deadline.h"
#include "platform/resources.h"

namespace quorvel::platform {

// The counter starts at 0, so no wait sees POLLIN until Wake.
int NewWakeDescriptor() { return ResourceCalls().eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// Adds 1 to the counter, which stays readable until ClearWake; the write's result is ignored.
void Wake(int wakeFd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void ClearWake(int wakeFd) {
  std::uint64_t count = 0;
  // One read resets the counter to 0. When nothing was woken, the non-blocking read fails, and
  // that result is ignored too.
  [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
}

TIoResult WaitForDescriptor(int fd, short events, int wakeFd, int timeoutMs) {
  const TDeadline deadline(timeoutMs);
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // RemainingMs is recomputed on every pass, so a restart after EINTR does not lengthen the
    // time-out.
    const int r = ::poll(fds, 2, deadline.RemainingMs());
    if (r < 0) {
      if (errno == EINTR) continue;
      return TIoResult::Failed;
    }
    // This is checked before the time-out and the port's readiness, so a cancel wins even when the
    // port is ready too.
    if (fds[1].revents & POLLIN) return TIoResult::Cancelled;
    if (r == 0) return TIoResult::TimedOut;
    // POLLIN with POLLHUP still has bytes (or the end) to read: ready.
    if (fds[0].revents & events) return TIoResult::Ok;
    return TIoResult::Failed;  // POLLHUP, POLLERR or POLLNVAL without the events
  }
}

}  // namespace quorvel::platform
