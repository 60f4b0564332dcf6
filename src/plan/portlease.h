// SPDX-License-Identifier: MIT
#pragma once
// The ports a plan run sends through: ports of its own, opened when a step first
// needs one and closed when the run is over (on a loop of the run's own or on the
// caller's, which many runs may share), or a window's, used as they are (never
// opened, closed or configured by the run).
#include <memory>
#include <optional>
#include <string>

#include "host/fiscalcontrol.h"

namespace quorvel::platform {
class TEventLoop;
class TLineListener;
class TQueueLoop;
}
namespace quorvel::dgi {
class TFPAuxControl;
}

namespace quorvel::plan {

// How the run's own ports are opened.
struct TPortSettings {
  std::string port;            // the host port's device path or network address
  bool usb = false;            // the port is a USB printer node
  std::string dgiPort;         // the DGI port's ("" when none)
  int dgiTimeOutMs = 1000;     // the DGI control's wait for each answer frame
  host::TBaudRate baud = host::br9600;
  bool extendedProtocol = false;
  bool frameEnd = false;       // reads on a local line end at the end of a complete frame
  // Hear every byte of the host and DGI lines (a capture); nullptr: nobody.
  platform::TLineListener* hostLine = nullptr;
  platform::TLineListener* dgiLine = nullptr;
  // Not empty: what the run needs for these ports could not be had (a thread of its
  // own); no port is opened, and every opening is refused with this reason.
  std::string unavailable;
};

class TPortLease {
 public:
  // Ports of the run's own, on a loop of its own.
  TPortLease();
  // Ports of the run's own on the caller's loop; it must outlive the lease.
  explicit TPortLease(platform::TEventLoop& loop);
  // A window's loop and ports; they must outlive the lease.
  TPortLease(platform::TEventLoop& loop, host::TFPHostControl& host, dgi::TFPAuxControl& dgi);
  ~TPortLease();  // closes the run's own ports
  TPortLease(const TPortLease&) = delete;
  TPortLease& operator=(const TPortLease&) = delete;

  bool Borrowed() const { return !ownHost_; }
  platform::TEventLoop& Loop() { return loop_; }
  // The lease's own loop, to be run by the caller; nullptr on the caller's loop.
  platform::TQueueLoop* OwnLoop() { return ownLoop_.get(); }
  host::TFPHostControl& Host() { return host_; }
  dgi::TFPAuxControl& Dgi() { return dgi_; }

  // Taken at the next opening of an own port.
  void Configure(const TPortSettings& settings) { settings_ = settings; }
  // Whether a DGI step can be sent at all: an open DGI port, or one to open.
  bool HasDgiPort() const;
  // Opens the port a step needs when it is not open: nullopt when it is open now,
  // else why not ("cannot open DEVICE: REASON", "the host port is not open" for a
  // window's closed port).
  std::optional<std::string> EnsureOpen(bool dgi);
  // After a hang-up: an own port is closed and opened again once (an adapter may be
  // back at once); nullopt when it is open again, else why not. A window's port is
  // the window's to open again: "the line was closed".
  std::optional<std::string> Reopen(bool dgi);
  // Closes the run's own ports; a window's stay as they are.
  void Release();

 private:
  std::optional<std::string> OpenHost();
  std::optional<std::string> OpenDgi();

  std::unique_ptr<platform::TQueueLoop> ownLoop_;
  platform::TEventLoop& loop_;
  std::unique_ptr<host::TFPHostControl> ownHost_;
  std::unique_ptr<dgi::TFPAuxControl> ownDgi_;
  host::TFPHostControl& host_;
  dgi::TFPAuxControl& dgi_;
  TPortSettings settings_;
};

}  // namespace quorvel::plan
