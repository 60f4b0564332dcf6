// SPDX-License-Identifier: MIT
#pragma once
// Where a port lives: a local device path, or a network address
//   tcp://HOST:PORT                                   raw bytes over TCP
//   rfc2217://HOST:PORT[?timeout=MS][&gap=MS]         telnet with COM-PORT-OPTION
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

  // "bench3:2013", "[::1]:2013" (network); the path (local).
  std::string HostPort() const;
  // "tcp://bench3:2013", "rfc2217://bench3:2013": the address without its options.
  std::string Name() const;
};

// True when `text` begins with a network scheme ("tcp://", "rfc2217://"), well formed or not.
bool IsNetworkAddress(std::string_view text);

// Parses `text`. Anything without a network scheme is a local path, taken as it is.
// A network address with a missing or bad host, a port outside 1 ... 65535, an unknown
// option or an option value that is not a number from 1 to 600000 gives nullopt and, in
// `why`, the reason in plain words. Options are only allowed on rfc2217:// except gap=,
// which both schemes take.
std::optional<TPortAddress> ParsePortAddress(std::string_view text, std::string* why = nullptr);

}  // namespace quorvel::platform
