// SPDX-License-Identifier: MIT
#pragma once
// What a port needs from the system besides its device: descriptors (the device, a
// socket, a wake descriptor) and threads. Each is made through the calls below, so
// that a test can swap one for a failing one and reach what a full descriptor table
// or a process out of threads does; production never changes them. A resource that
// cannot be had is an error of the port that asked for it, never the end of the
// program.
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/serialport.h"

namespace quorvel::platform {

struct TResourceCalls {
  int (*open)(const char* path, int flags);
  int (*socket)(int domain, int type, int protocol);
  int (*eventfd)(unsigned int initial, int flags);
  // Starts `body` on a new thread; throws std::system_error when none can be created.
  std::thread (*startThread)(std::function<void()> body);
};

// The calls in use. Not to be changed while another thread opens a port.
TResourceCalls& ResourceCalls();

// A new thread running `body`, through ResourceCalls(); throws std::system_error.
std::thread StartThread(std::function<void()> body);

// Why a thread could not be started, for the user: "no thread could be started for
// it (Resource temporarily unavailable)".
std::string ThreadFailureText(const std::system_error& error);
// The same for the port `device`: "cannot open DEVICE: no thread could be started for
// it (...)", as a port that cannot be opened.
TOpenFailure ThreadFailure(const std::string& device, const std::system_error& error);

// Raises the soft limit on open descriptors to the hard one, so that a run over many
// printers is not cut short by a default meant for interactive shells. Returns the
// limit now in force (0 when it cannot be read).
unsigned long RaiseOpenFileLimit();

}  // namespace quorvel::platform
