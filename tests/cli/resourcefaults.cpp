// SPDX-License-Identifier: MIT
// Loaded into quorvel-cli with LD_PRELOAD: makes one resource that a port needs
// unavailable, as a full descriptor table or a process out of threads would.
//   QUORVEL_FAIL_THREAD=N  the N-th thread the program starts fails (EAGAIN)
//   QUORVEL_FAIL_OPEN=PATH opening PATH fails (EMFILE)
// Everything else goes to the system's own calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
T Next(const char* name) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, name));
}

std::atomic<int> gThreads{0};

}  // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* argument) {
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const TCreate create = Next<TCreate>("pthread_create");
  const char* failing = std::getenv("QUORVEL_FAIL_THREAD");
  if (failing && ++gThreads == std::atoi(failing)) return EAGAIN;
  return create(thread, attr, body, argument);
}

int open(const char* path, int flags, ...) {
  using TOpen = int (*)(const char*, int, ...);
  static const TOpen next = Next<TOpen>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const char* failing = std::getenv("QUORVEL_FAIL_OPEN");
  if (failing && std::strcmp(failing, path) == 0) {
    errno = EMFILE;
    return -1;
  }
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

}  // extern "C"
