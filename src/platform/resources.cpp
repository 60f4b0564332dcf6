// SPDX-License-Identifier: MIT
#include "platform/resources.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstring>

namespace quorvel::platform {

namespace {

// The system open is variadic, so this wrapper gives it the fixed signature that
// TResourceCalls::open needs.
int OpenFile(const char* path, int flags) { return ::open(path, flags); }

// The std::thread constructor throws std::system_error when no thread can be created, and this is
// what StartThread promises.
std::thread NewThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

TResourceCalls& ResourceCalls() {
  // This local static is initialised once, thread-safely. Tests replace members through the
  // returned reference.
  static TResourceCalls calls{OpenFile, ::socket, ::eventfd, NewThread};
  return calls;
}

std::thread StartThread(std::function<void()> body) { return ResourceCalls().startThread(std::move(body)); }

std::string ThreadFailureText(const std::system_error& error) {
  char buf[256];
  // A code from any other category is no errno, so it is reported as EAGAIN.
  const int err = error.code().category() == std::system_category() ||
                          error.code().category() == std::generic_category()
                      ? error.code().value()
                      : EAGAIN;
  // The GNU strerror_r may return a static text instead of filling buf.
  return std::string("no thread could be started for it (") + ::strerror_r(err, buf, sizeof buf) + ")";
}

TOpenFailure ThreadFailure(const std::string& device, const std::system_error& error) {
  std::string detail = ThreadFailureText(error);
  std::string text = "cannot open " + device + ": " + detail;
  // The value of systemError is the code's value, whatever its category. The group is left empty.
  return {TOpenError::CannotOpen, error.code().value(), std::move(detail), std::move(text), TOpenReason::NoThread, {}};
}

unsigned long RaiseOpenFileLimit() {
  rlimit limit{};
  // When the limits cannot be read, the function returns 0, as the header promises.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If setrlimit fails, limit keeps the old soft value. For example, with soft 1024 and hard
    // 4096 the result is 4096 on success and 1024 on failure.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace quorvel::platform
