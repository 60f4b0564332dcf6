// SPDX-License-Identifier: MIT
#pragma once
// The serial layer over a network (TSerialPort::Open picks it by the address's scheme):
// tcp:// carries raw bytes; rfc2217:// speaks telnet with COM-PORT-OPTION, so that the
// line settings reach the serial line behind the server. Every wait sleeps in poll() on
// the socket and the port's wake descriptor, so Cancel() ends it at once, as on a local
// line. A connection that the server closes or that breaks is a hang-up: the read or
// write in progress fails.
#include <memory>
#include <optional>
#include <string>

#include "platform/portaddress.h"
#include "platform/serialport.h"

namespace quorvel::platform {

// The ways a network port fails to open or to take its line settings, each with the
// detail its sentence names.
enum class TNetworkFailure {
  ConnectFailed,         // detail: the errno of the connection (refused, unreachable, ...)
  SystemFailed,          // detail: the errno of a resource the port needs (a descriptor)
  NameNotResolved,       // detail: the resolver's code, without its sign
  ConnectTimedOut,       // detail: the time-out in ms
  NegotiationTimedOut,   // detail: the time-out in ms; the server did not agree to COM-PORT-OPTION
  AckTimedOut,           // detail: the time-out in ms; a line setting was not acknowledged
  SpeedRefused,          // detail: the speed asked for
  ClosedAtOnce,          // the server closed the connection before sending a byte
  ClosedInNegotiation,   // the server closed the connection while settings were agreed
  NegotiationRefused,    // the server answered COM-PORT-OPTION with DONT (or WONT)
  NegotiationTooLong,    // the server sent a subnegotiation longer than any answer
};

// The failure `kind` of the network port `address` with its `detail`, in plain words
// (detail and text alike): "cannot connect to bench3:2013: Connection refused",
// "rfc2217://bench3:2013: the server did not agree to COM-PORT-OPTION within 3000 ms
// (is it a raw TCP port? try tcp://)", "rfc2217://bench3:2013: the server refused
// COM-PORT-OPTION (is it a raw TCP port? try tcp://)", "rfc2217://bench3:2013: the server refused speed
// 115200", "cannot connect to nosuch:2013: the name nosuch does not resolve (...)".
// NoSuchDevice for ConnectFailed and NameNotResolved, CannotOpen for the rest; the
// errno of ConnectFailed and SystemFailed is its systemError.
TOpenFailure NetworkFailure(const TPortAddress& address, TNetworkFailure kind, int detail = 0);

// The silence that ends an incomplete answer frame on the port `path` names: its gap=
// (or the default) for a network address, whose reads always end at frames; nullopt for
// a local device or an address that does not parse.
std::optional<int> NetworkFrameGapMs(const std::string& path);

// True when the connected socket `fd` is connected to itself: a connect to a local
// port nobody listens on can meet its own source port (both come from the same range of
// ports) and then "succeeds" with no printer behind it.
bool IsConnectedToItself(int fd);

// Connects to the network address `address` within its time-out (TCP_NODELAY and
// keepalive on) and, for rfc2217://, agrees on BINARY and COM-PORT-OPTION within that
// time-out again, whatever the server sends meanwhile (a subnegotiation that never
// ends, a stream of bytes: memory stays bounded, see telnetdecoder.h). On failure
// returns nullptr, `error` NoSuchDevice (bad address, unknown name, refused or
// unreachable) or CannotOpen (anything else), with its sentence, in `failure`; a bad
// address gives the reason ParsePortAddress gives. Configure on an rfc2217:// port then
// sets speed, 8N1, no flow control, DTR and RTS and purges both buffers, all
// acknowledged within one time-out (it returns the failure when one was not; DTR and
// RTS need no acknowledgement of their own, as a line without modem lines gets none);
// later Configure calls do the same.
// With `openLimitMs` >= 0 the connection, the negotiation and the first Configure each
// end by then too, whatever their time-outs (the failure says the time they were given).
std::unique_ptr<TSerialPort> OpenNetworkPort(const std::string& address, TOpenFailure& failure,
                                             int openLimitMs = -1);

}  // namespace quorvel::platform
