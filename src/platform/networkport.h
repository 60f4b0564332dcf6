// SPDX-License-Identifier: MIT
#pragma once
// The serial layer over a network (TSerialPort::Open picks it by the address's scheme):
// tcp:// carries raw bytes; rfc2217:// speaks telnet with COM-PORT-OPTION, so that the
// line settings reach the serial line behind the server. Every wait sleeps in poll() on
// the socket and the port's wake descriptor, so Cancel() ends it at once, as on a local
// line. A connection that the server closes or that breaks is a hang-up: the read or
// write in progress fails.
#include <memory>
#include <string>

#include "platform/serialport.h"

namespace quorvel::platform {

// Failures of a network port beyond the system's errno values (which, for a network
// address, mean the connection failed). Each travels as one int, the `osError` of an
// open, that carries a detail (milliseconds, a speed, a resolver code) in its low 24 bits.
enum class TNetworkFailure {
  BadAddress = 1,        // the address does not parse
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

int NetworkFailureCode(TNetworkFailure kind, int detail);

// The failure `code` (a NetworkFailureCode or an errno) of the network port `address`
// in plain words: "cannot connect to bench3:2013: Connection refused",
// "rfc2217://bench3:2013: the server did not agree to COM-PORT-OPTION within 3000 ms
// (is it a raw TCP port? try tcp://)", "rfc2217://bench3:2013: the server refused
// COM-PORT-OPTION (is it a raw TCP port? try tcp://)", "rfc2217://bench3:2013: the server refused speed
// 115200", "cannot connect to nosuch:2013: the name nosuch does not resolve (...)".
std::string NetworkFailureText(int code, const std::string& address);

// Connects to the network address `address` within its time-out (TCP_NODELAY and
// keepalive on) and, for rfc2217://, agrees on BINARY and COM-PORT-OPTION within that
// time-out again, whatever the server sends meanwhile (a subnegotiation that never
// ends, a stream of bytes: memory stays bounded, see telnetdecoder.h). On failure
// returns nullptr, `error` NoSuchDevice (bad address, unknown name, refused or
// unreachable) or CannotOpen (anything else), and `osError` a code for
// NetworkFailureText. Configure on an rfc2217:// port then sets speed, 8N1, no flow
// control, DTR and RTS and purges both buffers, all acknowledged within one time-out
// (SettingsError says when one was not; DTR and RTS need no acknowledgement of their
// own, as a line without modem lines gets none); later Configure calls do the same.
// With `openLimitMs` >= 0 the connection, the negotiation and the first Configure each
// end by then too, whatever their time-outs (the failure says the time they were given).
std::unique_ptr<TSerialPort> OpenNetworkPort(const std::string& address, TOpenError& error, int& osError,
                                             int openLimitMs = -1);

}  // namespace quorvel::platform
