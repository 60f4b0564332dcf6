// SPDX-License-Identifier: MIT
#include "plan/portlease.h"

#include "dgi/fpauxcontrol.h"
#include "platform/portmap.h"
#include "platform/queueloop.h"
#include "platform/serialport.h"

namespace quorvel::plan {
namespace {

// As the command line says it: why the port did not open, or the control's error name.
std::string OpenRefusal(const std::string& device, const platform::TOpenFailure& failure, const std::string& errorName) {
  // The failure's own text is used when it has one. Otherwise the reason is built as "cannot open
  // DEVICE: ERRORNAME".
  return failure.text.empty() ? "cannot open " + device + ": " + errorName : failure.text;
}

}  // namespace

// Members are initialised in declaration order: ownLoop_ before loop_, and ownHost_ and ownDgi_
// before host_ and dgi_. This is why the references can bind to the objects just made.
TPortLease::TPortLease()
    : ownLoop_(std::make_unique<platform::TQueueLoop>()),
      loop_(*ownLoop_),
      ownHost_(std::make_unique<host::TFPHostControl>(loop_)),
      ownDgi_(std::make_unique<dgi::TFPAuxControl>(loop_)),
      host_(*ownHost_),
      dgi_(*ownDgi_) {}

// ownLoop_ stays null here, so OwnLoop() returns nullptr and the caller runs its own loop.
TPortLease::TPortLease(platform::TEventLoop& loop)
    : loop_(loop),
      ownHost_(std::make_unique<host::TFPHostControl>(loop_)),
      ownDgi_(std::make_unique<dgi::TFPAuxControl>(loop_)),
      host_(*ownHost_),
      dgi_(*ownDgi_) {}

// ownHost_ stays null, which is what makes Borrowed() true. Nothing here is opened, closed or
// configured.
TPortLease::TPortLease(platform::TEventLoop& loop, host::TFPHostControl& host, dgi::TFPAuxControl& dgi)
    : loop_(loop), host_(host), dgi_(dgi) {}

TPortLease::~TPortLease() { Release(); }

// Also called by the destructor, so closing an own port twice must be harmless to the controls.
void TPortLease::Release() {
  if (Borrowed()) return;
  host_.ClosePort();
  dgi_.ClosePort();
}

bool TPortLease::HasDgiPort() const {
  // A window's lease always answers true, even with its DGI port closed. EnsureOpen then reports
  // "the DGI port is not open".
  return Borrowed() || dgi_.State() != dgi::FEFP_S_Close || !settings_.dgiPort.empty();
}

std::optional<std::string> TPortLease::EnsureOpen(bool dgi) {
  // Any state other than closed counts as open, and nothing is touched.
  if (dgi ? dgi_.State() != dgi::FEFP_S_Close : host_.State() != host::EFP_S_Close) return std::nullopt;
  if (Borrowed()) return std::string(dgi ? "the DGI port is not open" : "the host port is not open");
  // The unavailable reason is checked only after the open-port test, so a port already open still
  // passes.
  if (!settings_.unavailable.empty()) return settings_.unavailable;
  return dgi ? OpenDgi() : OpenHost();
}

std::optional<std::string> TPortLease::Reopen(bool dgi) {
  if (Borrowed()) return std::string("the line was closed");
  if (dgi)
    dgi_.ClosePort();
  else
    host_.ClosePort();
  const auto refused = EnsureOpen(dgi);
  if (!refused) return std::nullopt;
  return "the line was closed: " + *refused;
}

std::optional<std::string> TPortLease::OpenHost() {
  if (settings_.port.empty()) return std::string("no host port: give one with --port or \"port:\" in the plan");
  platform::TPortMap ports;
  (settings_.usb ? ports.usb : ports.com[0]) = settings_.port;
  host_.SetPortMap(ports);
  host_.SetCommPort(settings_.usb ? host::USB : host::Com1);
  host_.SetBaudRate(settings_.baud);
  host_.SetFrameEnd(settings_.frameEnd);
  host_.SetLineListener(settings_.hostLine);
  if (!host_.OpenPort())
    return OpenRefusal(settings_.port, host_.LastOpenFailure(), host::ErrorName(host_.LastError()));
  // The protocol is set only once the port opened; a refused opening leaves it unset.
  host_.SetProtocol(settings_.extendedProtocol ? host::protocol_Extended : host::protocol_Compatible);
  return std::nullopt;
}

std::optional<std::string> TPortLease::OpenDgi() {
  // The DGI port always takes COM slot 0 as FCom1. Settings are applied before OpenPort, so they
  // hold for this opening.
  platform::TPortMap ports;
  ports.com[0] = settings_.dgiPort;
  dgi_.SetPortMap(ports);
  dgi_.SetCommPort(dgi::FCom1);
  dgi_.SetTimeOut(settings_.dgiTimeOutMs);
  dgi_.SetFrameEnd(settings_.frameEnd);
  dgi_.SetLineListener(settings_.dgiLine);
  if (!dgi_.OpenPort())
    return OpenRefusal(settings_.dgiPort, dgi_.LastOpenFailure(), dgi::ErrorName(dgi_.LastError()));
  return std::nullopt;
}

}  // namespace quorvel::plan
