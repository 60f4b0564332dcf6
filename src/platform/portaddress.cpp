// SPDX-License-Identifier: MIT
#include "platform/portaddress.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quorvel::platform {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kSocketScheme = "socket://";  // raw TCP as pyserial spells it
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
// Both upper bounds are ten minutes: gap= in milliseconds, timeout= in seconds.
constexpr int kLargestOptionMs = 600000;
constexpr double kLargestTimeoutS = 600;
// logging= must name one of these exactly (case-sensitive) and then changes nothing.
constexpr std::array<std::string_view, 4> kLoggingLevels = {"debug", "info", "warning", "error"};
// Appended to the reason for every unknown option.
constexpr const char* kOptionsHelp =
    "rfc2217:// takes timeout=SECONDS, gap=MS, ign_set_control, poll_modem and logging=LEVEL; tcp:// gap=MS";

// Seconds with decimals ("3", "0.5") as whole milliseconds, rounded up so that a small
// time-out never becomes none.
std::optional<int> SecondsAsMs(std::string_view text) {
  // "3" gives 3000, and "0.0004" gives ceil(0.4) = 1. An empty text, trailing characters ("3s"),
  // 0, a negative value, NaN (which fails !(seconds > 0)) and anything above 600 give nullopt.
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > kLargestTimeoutS)
    return std::nullopt;
  return static_cast<int>(std::ceil(seconds * 1000));
}

std::optional<int> NumberIn(std::string_view text, int low, int high) {
  // The whole text must be the number: " 5", "+5" and "5x" fail. "-3" parses but fails the low
  // bound, and an overflow gives an error code, so it also fails.
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// The reason is only stored when the caller passed somewhere to put it.
std::optional<TPortAddress> Refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return std::nullopt;
}

// Whether `text` begins with `scheme`, in any case (schemes are case-insensitive).
bool HasScheme(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size()) return false;
  return std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

// "HOST:PORT" with HOST a name, IPv4 or [IPv6]; false and `reason` when malformed.
bool SplitHostPort(std::string_view text, TPortAddress& address, std::string& reason) {
  // An '@' anywhere in the host part is refused.
  if (text.find('@') != std::string_view::npos) {
    reason = "a user name or password is not taken here: give HOST:PORT only";
    return false;
  }
  std::string_view portText;
  // The host lies between '[' and the first ']'. "[]:1" is refused (close == 1), "[::1]2013" lacks
  // the colon, and "[::1]:" leaves an empty port text that NumberIn refuses.
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) {
      reason = "an IPv6 address goes in brackets, as in [::1]:2013";
      return false;
    }
    address.host = std::string(text.substr(1, close - 1));
    if (close + 1 >= text.size() || text[close + 1] != ':') {
      reason = "the port is missing (HOST:PORT)";
      return false;
    }
    portText = text.substr(close + 2);
  } else {
    // The last colon splits host from port, so "::1:2013" gives the host "::1". That host contains
    // a colon and is refused below: an unbracketed host can never hold ':'.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      reason = "the port is missing (HOST:PORT)";
      return false;
    }
    address.host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
    if (address.host.find(':') != std::string::npos) {
      reason = "an IPv6 address goes in brackets, as in [::1]:2013";
      return false;
    }
  }
  // Reached for ":2013".
  if (address.host.empty()) {
    reason = "the host is missing (HOST:PORT)";
    return false;
  }
  const auto port = NumberIn(portText, 1, 65535);
  if (!port) {
    reason = "the port must be a number from 1 to 65535";
    return false;
  }
  address.port = *port;
  return true;
}

// One option; false and `reason` when it is unknown here or its value is wrong.
bool ReadOption(std::string_view name, std::optional<std::string_view> value, TPortAddress& address,
                std::string& reason) {
  const bool telnet = address.scheme == TPortScheme::Rfc2217;
  if (name == "gap") {
    // An option without '=' has no value, so "gap" alone is refused.
    const auto ms = value ? NumberIn(*value, 1, kLargestOptionMs) : std::nullopt;
    if (!ms) reason = "gap= takes milliseconds from 1 to 600000";
    if (ms) address.gapMs = *ms;
    return ms.has_value();
  }
  if (telnet && name == "timeout") {
    const auto ms = value ? SecondsAsMs(*value) : std::nullopt;
    if (!ms) reason = "timeout= takes seconds, more than 0 and at most 600 (such as 3 or 0.5)";
    if (ms) address.timeoutMs = *ms;
    return ms.has_value();
  }
  // Flags are only taken without '=': "ign_set_control=1" falls through to "unknown option".
  if (telnet && name == "ign_set_control" && !value) {
    address.ignoreSetControl = true;
    return true;
  }
  if (telnet && name == "poll_modem" && !value) return true;  // the modem lines are never read here
  if (telnet && name == "logging") {
    const bool known = value && std::find(kLoggingLevels.begin(), kLoggingLevels.end(), *value) != kLoggingLevels.end();
    if (!known) reason = "logging= takes debug, info, warning or error";
    return known;  // our own trace is switched elsewhere
  }
  reason = "unknown option \"" + std::string(name) + "\" (" + kOptionsHelp + ")";
  return false;
}

// Splits on '&'. "gap=5&" ends the loop after one option, while "a&&b" reaches an empty name and
// is refused. The first bad option stops the parse. A repeated option is applied again, so its
// last value wins.
bool ReadOptions(std::string_view options, TPortAddress& address, std::string& reason) {
  while (!options.empty()) {
    const auto amp = options.find('&');
    const std::string_view option = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
    const auto equals = option.find('=');
    const std::optional<std::string_view> value =
        equals == std::string_view::npos ? std::nullopt : std::optional(option.substr(equals + 1));
    if (!ReadOption(option.substr(0, equals), value, address, reason)) return false;
  }
  return true;
}

}  // namespace

// Brackets are put back around a host that contains ':', so "::1" with port 2013 gives
// "[::1]:2013".
std::string TPortAddress::HostPort() const {
  if (scheme == TPortScheme::Local) return path;
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Rfc2217 leaves the switch and takes the final return. Options are never part of the name.
std::string TPortAddress::Name() const {
  switch (scheme) {
    case TPortScheme::Local: return path;
    case TPortScheme::Tcp: return std::string(kTcpScheme) + HostPort();
    case TPortScheme::Rfc2217: break;
  }
  return std::string(kRfc2217Scheme) + HostPort();
}

bool IsNetworkAddress(std::string_view text) {
  return HasScheme(text, kTcpScheme) || HasScheme(text, kSocketScheme) || HasScheme(text, kRfc2217Scheme);
}

// Without a network scheme the text is the path as given, even when it is empty.
std::optional<TPortAddress> ParsePortAddress(std::string_view text, std::string* why) {
  TPortAddress address;
  if (!IsNetworkAddress(text)) {
    address.path = std::string(text);
    return address;
  }
  const bool telnet = HasScheme(text, kRfc2217Scheme);
  address.scheme = telnet ? TPortScheme::Rfc2217 : TPortScheme::Tcp;
  const std::size_t schemeSize =
      telnet ? kRfc2217Scheme.size() : HasScheme(text, kSocketScheme) ? kSocketScheme.size() : kTcpScheme.size();
  std::string_view rest = text.substr(schemeSize);
  // The first '?' ends HOST:PORT; everything after it is options.
  const auto question = rest.find('?');
  const std::string_view hostPort = rest.substr(0, question);
  std::string reason;
  if (!SplitHostPort(hostPort, address, reason) ||
      (question != std::string_view::npos && !ReadOptions(rest.substr(question + 1), address, reason))) {
    // The reason is prefixed with the whole text as given.
    return Refuse(why, std::string(text) + ": " + reason);
  }
  return address;
}

}  // namespace quorvel::platform
