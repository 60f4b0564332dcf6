// SPDX-License-Identifier: MIT
#pragma once
// Where a port lives: a local device path, or a network address as serial tools spell it
//   tcp://HOST:PORT[?gap=MS]              raw bytes over TCP (socket://HOST:PORT is the same)
//   rfc2217://HOST:PORT[?OPTION[&OPTION]...]   telnet with COM-PORT-OPTION, options:
//     timeout=SECONDS   connect and each acknowledgement of the server (decimals allowed)
//     gap=MS            silence that ends an incomplete frame
//     ign_set_control   do not wait for the acknowledgements of control settings
//     poll_modem, logging=LEVEL   accepted so that a URL of other tools works unchanged
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]").
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

enum class TPortScheme { Local, Tcp, Rfc2217 };

struct TPortAddress {
  static constexpr int kDefaultTimeoutMs = 3000;  // connect and each acknowledgement of the server
  static constexpr int kDefaultFrameGapMs = 200;  // silence that ends an incomplete frame

  TPortScheme scheme = TPortScheme::Local;
  std::string path;  // Local: the device path as given
  std::string host;  // network: without brackets
  int port = 0;      // network: 1 ... 65535
  int timeoutMs = kDefaultTimeoutMs;
  int gapMs = kDefaultFrameGapMs;
  bool ignoreSetControl = false;  // ign_set_control

  // "bench3:2013", "[::1]:2013" (network); the path (local).
  std::string HostPort() const;
  // "tcp://bench3:2013", "rfc2217://bench3:2013": the address without its options.
  std::string Name() const;
};

// True when `text` begins with a network scheme ("tcp://", "socket://", "rfc2217://", in
// any case: "TCP://" too), well formed or not.
bool IsNetworkAddress(std::string_view text);

// Parses `text`. Anything without a network scheme is a local path, taken as it is.
// A network address with a user name or password ("user:pw@host"), a missing or bad
// host, a port outside 1 ... 65535, an unknown
// option, a gap= that is not a number of milliseconds from 1 to 600000, a timeout= that
// is not a number of seconds above 0 and at most 600, or a logging= level other than
// debug, info, warning or error gives nullopt and, in `why`, the reason in plain words.
// Options are only allowed on rfc2217:// except gap=, which every scheme takes.
std::optional<TPortAddress> ParsePortAddress(std::string_view text, std::string* why = nullptr);

}  // namespace quorvel::platform
