// SPDX-License-Identifier: MIT
// Port addresses (local paths, tcp://, rfc2217://) and the words for network failures.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/networkport.h"
#include "platform/portaddress.h"
#include "platform/serialport.h"

using namespace quorvel::platform;

TEST(PortAddress, ParsesTheSchemesHostsPortsAndOptions) {
  struct Case {
    const char* text;
    TPortScheme scheme;
    const char* host;
    int port;
    int timeoutMs;
    int gapMs;
    const char* name;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", TPortScheme::Local, "", 0, 3000, 200, "/dev/ttyUSB0"},
      // Schemes are case-insensitive.
      {"TCP://x:1", TPortScheme::Tcp, "x", 1, 3000, 200, "tcp://x:1"},
      {"Rfc2217://x:1?timeout=1", TPortScheme::Rfc2217, "x", 1, 1000, 200, "rfc2217://x:1"},
      {"tcp://bench3:2013", TPortScheme::Tcp, "bench3", 2013, 3000, 200, "tcp://bench3:2013"},
      {"tcp://10.0.0.7:4001?gap=50", TPortScheme::Tcp, "10.0.0.7", 4001, 3000, 50, "tcp://10.0.0.7:4001"},
      {"rfc2217://bench3:2013", TPortScheme::Rfc2217, "bench3", 2013, 3000, 200, "rfc2217://bench3:2013"},
      // timeout= in seconds, decimals allowed, as serial tools write it; gap= in milliseconds.
      {"rfc2217://bench3:2013?timeout=0.5", TPortScheme::Rfc2217, "bench3", 2013, 500, 200, "rfc2217://bench3:2013"},
      {"rfc2217://[::1]:65535?gap=30&timeout=9", TPortScheme::Rfc2217, "::1", 65535, 9000, 30,
       "rfc2217://[::1]:65535"},
      {"rfc2217://bench3:2013?timeout=0.0001", TPortScheme::Rfc2217, "bench3", 2013, 1, 200, "rfc2217://bench3:2013"},
      {"socket://bench3:2013", TPortScheme::Tcp, "bench3", 2013, 3000, 200, "tcp://bench3:2013"},
      // A test farm's URL, unchanged.
      {"rfc2217://farm:40123?ign_set_control&timeout=3&poll_modem&logging=debug", TPortScheme::Rfc2217, "farm", 40123,
       3000, 200, "rfc2217://farm:40123"},
      {"tcp://[fe80::1%eth0]:1", TPortScheme::Tcp, "fe80::1%eth0", 1, 3000, 200, "tcp://[fe80::1%eth0]:1"},
  };
  for (const auto& c : cases) {
    std::string why;
    // The result tests false on failure and the reason is written through the pointer; each
    // address here must parse.
    const auto address = ParsePortAddress(c.text, &why);
    ASSERT_TRUE(address) << c.text << ": " << why;
    EXPECT_EQ(address->scheme, c.scheme) << c.text;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
    EXPECT_EQ(address->timeoutMs, c.timeoutMs) << c.text;
    EXPECT_EQ(address->gapMs, c.gapMs) << c.text;
    EXPECT_EQ(address->Name(), c.name) << c.text;
    // Only ign_set_control sets the flag; poll_modem and logging= are accepted without changing
    // any field checked here.
    EXPECT_EQ(address->ignoreSetControl, std::string(c.text).find("ign_set_control") != std::string::npos) << c.text;
  }
}

TEST(PortAddress, RefusesMalformedAddressesAndSaysWhy) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"tcp://bench3", "tcp://bench3: the port is missing (HOST:PORT)"},
      {"tcp://:2013", "tcp://:2013: the host is missing (HOST:PORT)"},
      {"tcp://bench3:0", "tcp://bench3:0: the port must be a number from 1 to 65535"},
      {"tcp://bench3:65536", "tcp://bench3:65536: the port must be a number from 1 to 65535"},
      {"tcp://bench3:20x3", "tcp://bench3:20x3: the port must be a number from 1 to 65535"},
      {"tcp://::1:2013", "tcp://::1:2013: an IPv6 address goes in brackets, as in [::1]:2013"},
      {"tcp://[::1:2013", "tcp://[::1:2013: an IPv6 address goes in brackets, as in [::1]:2013"},
      {"tcp://[::1]2013", "tcp://[::1]2013: the port is missing (HOST:PORT)"},
      {"tcp://user:pw@host:1", "tcp://user:pw@host:1: a user name or password is not taken here: give HOST:PORT only"},
      {"RFC2217://me@host:1", "RFC2217://me@host:1: a user name or password is not taken here: give HOST:PORT only"},
      {"tcp://bench3:2013?timeout=5",
       "tcp://bench3:2013?timeout=5: unknown option \"timeout\" (rfc2217:// takes timeout=SECONDS, gap=MS, "
       "ign_set_control, poll_modem and logging=LEVEL; tcp:// gap=MS)"},
      {"rfc2217://bench3:2013?speed=9600",
       "rfc2217://bench3:2013?speed=9600: unknown option \"speed\" (rfc2217:// takes timeout=SECONDS, gap=MS, "
       "ign_set_control, poll_modem and logging=LEVEL; tcp:// gap=MS)"},
      {"socket://bench3:2013?ign_set_control",
       "socket://bench3:2013?ign_set_control: unknown option \"ign_set_control\" (rfc2217:// takes timeout=SECONDS, "
       "gap=MS, ign_set_control, poll_modem and logging=LEVEL; tcp:// gap=MS)"},
      {"rfc2217://bench3:2013?timeout=0",
       "rfc2217://bench3:2013?timeout=0: timeout= takes seconds, more than 0 and at most 600 (such as 3 or 0.5)"},
      {"rfc2217://bench3:2013?timeout=601",
       "rfc2217://bench3:2013?timeout=601: timeout= takes seconds, more than 0 and at most 600 (such as 3 or 0.5)"},
      {"rfc2217://bench3:2013?timeout=3s",
       "rfc2217://bench3:2013?timeout=3s: timeout= takes seconds, more than 0 and at most 600 (such as 3 or 0.5)"},
      {"rfc2217://bench3:2013?logging=loud", "rfc2217://bench3:2013?logging=loud: logging= takes debug, info, warning or error"},
      {"rfc2217://bench3:2013?gap=", "rfc2217://bench3:2013?gap=: gap= takes milliseconds from 1 to 600000"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ParsePortAddress(c.text, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
    // These addresses fail to parse, yet IsNetworkAddress still holds for them.
    EXPECT_TRUE(IsNetworkAddress(c.text)) << c.text;
  }
}

TEST(NetworkFailure, InPlainWords) {
  struct Case {
    TNetworkFailure kind;
    int detail;
    const char* address;
    const char* text;
  };
  // The detail is an errno for ConnectFailed, milliseconds for the three time-outs, the speed for
  // SpeedRefused, and 0 for the two closings.
  const Case cases[] = {
      {TNetworkFailure::ConnectFailed, ECONNREFUSED, "tcp://bench3:2013", "cannot connect to bench3:2013: Connection refused"},
      {TNetworkFailure::ConnectFailed, EHOSTUNREACH, "rfc2217://[::1]:2013?timeout=50",
       "cannot connect to [::1]:2013: No route to host"},
      {TNetworkFailure::ConnectTimedOut, 3000, "tcp://bench3:2013", "cannot connect to bench3:2013: no answer within 3000 ms"},
      {TNetworkFailure::NegotiationTimedOut, 3000, "rfc2217://bench3:2013",
       "rfc2217://bench3:2013: the server did not agree to COM-PORT-OPTION within 3000 ms (is it a raw TCP port? try "
       "tcp://)"},
      {TNetworkFailure::SpeedRefused, 115200, "rfc2217://bench3:2013?timeout=10",
       "rfc2217://bench3:2013: the server refused speed 115200"},
      {TNetworkFailure::AckTimedOut, 700, "rfc2217://bench3:2013",
       "rfc2217://bench3:2013: the server did not acknowledge a line setting within 700 ms"},
      {TNetworkFailure::ClosedAtOnce, 0, "rfc2217://bench3:2013?timeout=1",
       "bench3:2013 closed the connection at once (its serial device is missing or held by another connection)"},
      {TNetworkFailure::ClosedInNegotiation, 0, "rfc2217://bench3:2013",
       "rfc2217://bench3:2013: the server closed the connection during negotiation"},
  };
  for (const auto& c : cases) {
    // Connect failures and ClosedAtOnce name HOST:PORT, with an IPv6 host in brackets; the other
    // kinds name the address without its options, so "?timeout=10" does not appear.
    const TOpenFailure failure = NetworkFailure(*ParsePortAddress(c.address), c.kind, c.detail);
    // The whole refusal is the network sentence alone, which names the address itself.
    EXPECT_EQ(failure.text, c.text) << c.address;
    EXPECT_EQ(failure.detail, c.text) << c.address;
    // Only a failed connect counts as NoSuchDevice and keeps its errno as systemError; every other
    // kind is CannotOpen with systemError 0.
    EXPECT_EQ(failure.kind, c.kind == TNetworkFailure::ConnectFailed ? TOpenError::NoSuchDevice : TOpenError::CannotOpen)
        << c.address;
    EXPECT_EQ(failure.systemError, c.kind == TNetworkFailure::ConnectFailed ? c.detail : 0) << c.address;
  }
}

TEST(NetworkFailure, ABadAddressSaysWhyAndALocalDeviceKeepsCannotOpen) {
  const struct {
    const char* address;
    const char* text;
  } cases[] = {
      {"tcp://bench3", "tcp://bench3: the port is missing (HOST:PORT)"},
      {"rfc2217://bench3:99999", "rfc2217://bench3:99999: the port must be a number from 1 to 65535"},
      {"/dev/quorvel-no-such-port", "cannot open /dev/quorvel-no-such-port: No such file or directory"},
  };
  // Open tells a network address from a local path: a malformed address reports the parser's own
  // reason, and a missing local device gets "cannot open PATH: " and the system's words; all three
  // are NoSuchDevice.
  for (const auto& c : cases) {
    TOpenFailure failure;
    EXPECT_EQ(TSerialPort::Open(c.address, failure), nullptr) << c.address;
    EXPECT_EQ(failure.kind, TOpenError::NoSuchDevice) << c.address;
    EXPECT_EQ(failure.text, c.text) << c.address;
  }
}

TEST(NetworkFailure, AnUnknownNameSaysSo) {
  TOpenFailure failure;
  // Names under the .invalid domain never resolve.
  EXPECT_EQ(TSerialPort::Open("tcp://nosuchhost.invalid:2013", failure), nullptr);
  EXPECT_EQ(failure.kind, TOpenError::NoSuchDevice);
  // rfind from position 0 tests only the start: the resolver's reason that follows in parentheses
  // varies from system to system.
  EXPECT_EQ(failure.text.rfind(
                "cannot connect to nosuchhost.invalid:2013: the name nosuchhost.invalid does not resolve (", 0),
            0u);
}
