// SPDX-License-Identifier: MIT
// The command line of quorvel-emulator: behaviours and their errors.
#include <gtest/gtest.h>

#include "emulator/rules.h"

namespace quorvel::emulator {
namespace {

// Every parse except a lone --help needs a host link, so each test here starts from "--link
// /tmp/host" and lists only the options it checks; the extra options are appended after it in
// their given order.
std::vector<std::string> Args(std::initializer_list<const char*> extra) {
  std::vector<std::string> args{"--link", "/tmp/host"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Several --on options for one command merge into a single THostReply, and each behaviour sets its
// own members. "*" goes to hostDefault instead of a keyed entry. An escaped equals sign in a
// command name lets the key contain one: the rule for "B\\x3D" is looked up as "B=".
TEST(EmulatorRules, HostBehavioursAddUpPerCommand) {
  const TOptions options = ParseOptions(Args({"--protocol", "extended", "--on", "A=busy:3:250", "--on",
                                              "A=status:1:ab:FFFF", "--on", "A=fields:x,\\x2C,,y:z", "--on",
                                              "A=slow:5", "--on", "A=extra:06 AA", "--on", "*=nak", "--on",
                                              "B\\x3D=noack", "--on", "B\\x3D=intermediate:2", "--on",
                                              "C=badsum:2", "--on", "C=stale", "--on", "C=hangup", "--on",
                                              "D=silent", "--on", "E=raw:R", "--on", "F=fields:", "--on",
                                              "G=after:\\x2A", "--on", "G=nak", "--on", "H=from:500"}));
  EXPECT_EQ(options.protocol, THostProtocol::Extended);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(options.hostDefault);
  EXPECT_TRUE(options.hostDefault->nak);

  // at() throws when the key is absent, so each lookup also checks that the rule was stored under
  // that exact key.
  const THostReply& a = options.hostRules.at("A");
  EXPECT_EQ(a.busyReports, 3);
  EXPECT_EQ(a.busyIntervalMs, 250);
  // Status words are read as hexadecimal and zero-extended to 16 bits: "1" gives 0x0001, "ab"
  // gives 0x00AB and "FFFF" gives 0xFFFF.
  EXPECT_EQ(a.printerStatus, 0x0001);
  EXPECT_EQ(a.fiscalStatus, 0x00AB);
  EXPECT_EQ(a.returnCode, 0xFFFF);
  // Fields are split on raw commas only. The escaped comma becomes a field of its own, ",," yields
  // an empty field, and a colon after the first one stays inside the text, as in "y:z".
  EXPECT_EQ(a.fields, (std::vector<std::string>{"x", ",", "", "y:z"}));
  EXPECT_EQ(a.byteDelayMs, 5);
  // Extra bytes are given as hexadecimal pairs, and a space between pairs is allowed, so "06 AA"
  // becomes two bytes.
  EXPECT_EQ(a.extraAfter, "\x06\xAA");
  EXPECT_FALSE(a.nak);  // "*" does not leak into a command's own rule

  // A rule without from keeps the value 0, as command A shows.
  EXPECT_EQ(options.hostRules.at("H").from, 500);
  EXPECT_EQ(options.hostRules.at("A").from, 0);

  const THostReply& b = options.hostRules.at("B=");
  // noack clears ackFirst, which is set unless a rule clears it.
  EXPECT_FALSE(b.ackFirst);
  EXPECT_EQ(b.intermediateFrames, 2);
  const THostReply& c = options.hostRules.at("C");
  EXPECT_EQ(c.badChecksums, 2);
  EXPECT_TRUE(c.staleAnswerFirst);
  EXPECT_TRUE(c.hangUpMidAnswer);
  EXPECT_TRUE(options.hostRules.at("D").silent);
  // raw:R fills rawFields and not fields.
  EXPECT_EQ(options.hostRules.at("E").rawFields, std::vector<std::string>{"R"});
  // "fields:" with nothing after it stores an empty list; the entry for F exists. "A=fields" with
  // no colon is refused below.
  EXPECT_EQ(options.hostRules.at("F").fields, std::vector<std::string>{});
  // The argument of after is unescaped before it is stored in onlyAfter.
  EXPECT_EQ(options.hostRules.at("G").onlyAfter, "*");
  EXPECT_TRUE(options.hostRules.at("G").nak);
  // onlyAfter is optional, and a command without an after rule leaves it unset.
  EXPECT_FALSE(c.onlyAfter);
}

// DGI rules parse like host rules but fill dgiRules and dgiDefault. They are accepted only
// together with --dgi-link, as the refusals below show.
TEST(EmulatorRules, DgiBehaviours) {
  const TOptions options =
      ParseOptions(Args({"--dgi-link", "/tmp/dgi", "--dgi-on", "0001=final:0001AB", "--dgi-on", "0001=badsum:1",
                         "--dgi-on", "0002=frames:0005,0001", "--dgi-on", "0002=pause:250", "--dgi-on", "0003=raw:06", "--dgi-on", "*=silent",
                         "--dgi-on", "\\x05X=nak", "--dgi-on", "0004=ack"}));
  EXPECT_EQ(options.dgiLink, "/tmp/dgi");
  EXPECT_EQ(options.dgiRules.at("0001").frames, std::vector<std::string>{"0001AB"});
  EXPECT_EQ(options.dgiRules.at("0001").badChecksums, 1);
  // frames takes a comma-separated list and keeps its order.
  EXPECT_EQ(options.dgiRules.at("0002").frames, (std::vector<std::string>{"0005", "0001"}));
  EXPECT_EQ(options.dgiRules.at("0002").pauseMs, 250);
  // raw takes hexadecimal pairs, like extra for the host.
  EXPECT_EQ(options.dgiRules.at("0003").raw, "\x06");
  EXPECT_TRUE(options.dgiDefault->silent);
  // The escape in the key is unescaped before the rule is stored, so the lookup uses the raw byte.
  EXPECT_TRUE(options.dgiRules.at("\x05X").nak);
  EXPECT_TRUE(options.dgiRules.at("0004").ackOnly);
}

// --help alone needs no --link.
TEST(EmulatorRules, HelpNeedsNothingElse) { EXPECT_TRUE(ParseOptions({"--help"}).help); }

// Every command line in the list must throw std::invalid_argument with a non-empty message. Any
// other exception leaves the loop and fails the test.
TEST(EmulatorRules, BadCommandLinesAreRefusedWithAMessage) {
  // The cases in order: no arguments; no link; link without a path; unknown option; unknown
  // protocol; DGI link equal to the host link; rule without "="; unknown or empty behaviour; nak
  // with an argument; busy with too few, non-numeric, negative or overflowing numbers; status with
  // too many digits, a non-hex digit or one word; extra with an odd digit count or non-hex digits;
  // fields, after and from with missing, extra or non-numeric arguments; an unknown or incomplete
  // escape; DGI rules without a DGI link; DGI behaviours with a wrong argument or one the DGI line
  // lacks; listen together with link; a non-TCP scheme, a missing or empty port, port 65536 and an
  // empty host.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--on", "A=nak"},
      {"--link"},
      {"--link", "/tmp/h", "--bogus"},
      {"--link", "/tmp/h", "--protocol", "fast"},
      {"--link", "/tmp/h", "--dgi-link", "/tmp/h"},
      {"--link", "/tmp/h", "--on", "A"},
      {"--link", "/tmp/h", "--on", "A=dance"},
      {"--link", "/tmp/h", "--on", "A="},
      {"--link", "/tmp/h", "--on", "A=nak:1"},
      {"--link", "/tmp/h", "--on", "A=busy:1"},
      {"--link", "/tmp/h", "--on", "A=busy:a:1"},
      {"--link", "/tmp/h", "--on", "A=busy:-1:1"},
      {"--link", "/tmp/h", "--on", "A=slow:9999999999"},
      {"--link", "/tmp/h", "--on", "A=status:12345:0"},
      {"--link", "/tmp/h", "--on", "A=status:G:0"},
      {"--link", "/tmp/h", "--on", "A=status:1"},
      {"--link", "/tmp/h", "--on", "A=extra:ABC"},
      {"--link", "/tmp/h", "--on", "A=extra:GG"},
      {"--link", "/tmp/h", "--on", "A=fields"},
      {"--link", "/tmp/h", "--on", "A=after"},
      {"--link", "/tmp/h", "--on", "A=after:B:C"},
      {"--link", "/tmp/h", "--on", "A=from"},
      {"--link", "/tmp/h", "--on", "A=from:x"},
      {"--link", "/tmp/h", "--on", "A=from:1:2"},
      {"--link", "/tmp/h", "--on", "A\\q=nak"},
      {"--link", "/tmp/h", "--on", "A\\x4=nak"},
      {"--link", "/tmp/h", "--dgi-on", "0001=ack"},
      {"--link", "/tmp/h", "--dgi-link", "/tmp/d", "--dgi-on", "0001=final"},
      {"--link", "/tmp/h", "--dgi-link", "/tmp/d", "--dgi-on", "0001=frames:"},
      {"--link", "/tmp/h", "--dgi-link", "/tmp/d", "--dgi-on", "0001=ack:1"},
      {"--link", "/tmp/h", "--dgi-link", "/tmp/d", "--dgi-on", "0001=busy:1:1"},
      {"--link", "/tmp/h", "--listen", "tcp:2013"},
      {"--listen", "udp:2013"},
      {"--listen", "tcp:"},
      {"--listen", "tcp:host:"},
      {"--listen", "tcp:65536"},
      {"--listen", "tcp::2013"},
  };
  for (const auto& args : bad) {
    // The joined arguments make the failure message show which case broke.
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    try {
      ParseOptions(args);
      ADD_FAILURE() << "accepted: " << joined;
    } catch (const std::invalid_argument& error) {
      EXPECT_STRNE(error.what(), "") << joined;
    }
  }
}

TEST(EmulatorRules, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {{"tcp:2013", "127.0.0.1", 2013},
                        {"tcp:0", "127.0.0.1", 0},
                        {"tcp:0.0.0.0:4001", "0.0.0.0", 4001},
                        {"tcp:bench3:4001", "bench3", 4001},
                        {"tcp:[::1]:4001", "::1", 4001},
                        {"tcp://127.0.0.1:4001", "127.0.0.1", 4001},  // as the clients spell it
                        {"tcp://[::1]:0", "::1", 0}};
  for (const auto& c : cases) {
    const TTcpListen listen = ParseListenAddress(c.text);
    EXPECT_EQ(listen.host, c.host) << c.text;
    EXPECT_EQ(listen.port, c.port) << c.text;
  }
  // --listen takes the place of --link: the parse succeeds and link stays empty.
  const TOptions options = ParseOptions({"--listen", "tcp:0", "--on", "*=nak"});
  ASSERT_TRUE(options.listen.has_value());
  EXPECT_TRUE(options.link.empty());
}

TEST(EmulatorRules, TextsRoundTripThroughEscapes) {
  // The literal is split after "\x1C" because a C++ hex escape consumes every hex digit that
  // follows, and "b" is a hex digit. On the other side, "\\\\" in the input becomes one backslash.
  EXPECT_EQ(UnescapeText("a\\x1Cb\\\\c"), "a\x1C" "b\\c");
  // Every byte outside the plain printable set, including the quote, the backslash and bytes above
  // 0x7F, is written as \x with two uppercase hex digits.
  EXPECT_EQ(PrintableText("a\x1C\"\\\xFF"), "a\\x1C\\x22\\x5C\\xFF");
}

}  // namespace
}  // namespace quorvel::emulator
