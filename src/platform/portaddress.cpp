// SPDX-License-Identifier: MIT
#include "platform/portaddress.h"

#include <charconv>

namespace quorvel::platform {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr int kLargestOptionMs = 600000;

std::optional<int> NumberIn(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<TPortAddress> Refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return std::nullopt;
}

// "HOST:PORT" with HOST a name, IPv4 or [IPv6]; false and `reason` when malformed.
bool SplitHostPort(std::string_view text, TPortAddress& address, std::string& reason) {
  std::string_view portText;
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

bool ReadOptions(std::string_view options, TPortAddress& address, std::string& reason) {
  while (!options.empty()) {
    const auto amp = options.find('&');
    const std::string_view option = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
    const auto equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const auto value = equals == std::string_view::npos
                           ? std::nullopt
                           : NumberIn(option.substr(equals + 1), 1, kLargestOptionMs);
    int* target = nullptr;
    if (name == "timeout" && address.scheme == TPortScheme::Rfc2217) target = &address.timeoutMs;
    else if (name == "gap") target = &address.gapMs;
    if (target == nullptr) {
      reason = "unknown option \"" + std::string(name) + "\" (rfc2217:// takes timeout=MS and gap=MS, tcp:// gap=MS)";
      return false;
    }
    if (!value) {
      reason = std::string(name) + "= takes milliseconds from 1 to 600000";
      return false;
    }
    *target = *value;
  }
  return true;
}

}  // namespace

std::string TPortAddress::HostPort() const {
  if (scheme == TPortScheme::Local) return path;
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string TPortAddress::Name() const {
  switch (scheme) {
    case TPortScheme::Local: return path;
    case TPortScheme::Tcp: return std::string(kTcpScheme) + HostPort();
    case TPortScheme::Rfc2217: break;
  }
  return std::string(kRfc2217Scheme) + HostPort();
}

bool IsNetworkAddress(std::string_view text) {
  return text.starts_with(kTcpScheme) || text.starts_with(kRfc2217Scheme);
}

std::optional<TPortAddress> ParsePortAddress(std::string_view text, std::string* why) {
  TPortAddress address;
  if (!IsNetworkAddress(text)) {
    address.path = std::string(text);
    return address;
  }
  const bool raw = text.starts_with(kTcpScheme);
  address.scheme = raw ? TPortScheme::Tcp : TPortScheme::Rfc2217;
  std::string_view rest = text.substr(raw ? kTcpScheme.size() : kRfc2217Scheme.size());
  const auto question = rest.find('?');
  const std::string_view hostPort = rest.substr(0, question);
  std::string reason;
  if (!SplitHostPort(hostPort, address, reason) ||
      (question != std::string_view::npos && !ReadOptions(rest.substr(question + 1), address, reason))) {
    return Refuse(why, std::string(text) + ": " + reason);
  }
  return address;
}

}  // namespace quorvel::platform
