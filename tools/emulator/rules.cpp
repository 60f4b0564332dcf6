// SPDX-License-Identifier: MIT
#include "emulator/rules.h"

#include <charconv>

#include "emulator/wire.h"

namespace quorvel::emulator {
namespace {

// Upper bounds for repetition counts and for millisecond values (600000 ms is ten minutes) given
// on the command line.
constexpr long kMaxCount = 100000;
constexpr long kMaxMs = 600000;

// Every parse error becomes std::invalid_argument, which Run catches to print the message followed
// by the usage text.
[[noreturn]] void Bad(const std::string& message) { throw std::invalid_argument(message); }

// Empty parts are kept, so "busy::5" yields "busy", "" and "5", and an empty text yields one empty
// part; the result therefore always has a first element.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Accepts only plain decimal digits (no sign, no spaces). The nine-digit limit keeps the value
// below 10^9, so it fits a long before `max` is checked. Example: "1500" with max kMaxMs gives
// 1500; "700000" is rejected as too large.
long Number(std::string_view text, long max, std::string_view behaviour) {
  if (text.empty() || text.size() > 9) Bad("bad number '" + std::string(text) + "' in '" + std::string(behaviour) + "'");
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Bad("bad number '" + std::string(text) + "' in '" + std::string(behaviour) + "'");
    value = value * 10 + (c - '0');
  }
  if (value > max) Bad("number " + std::string(text) + " too large in '" + std::string(behaviour) + "'");
  return value;
}

std::uint16_t StatusWord(std::string_view text, std::string_view behaviour) {
  // The text is left-padded with zeros to four digits, so "2" becomes "0002"; the min keeps the
  // pad count from going below zero for texts longer than four, which the check below then
  // rejects.
  const auto digits = wire::ParseHexBytes(std::string(4 - std::min<std::size_t>(text.size(), 4), '0') + std::string(text));
  if (text.empty() || text.size() > 4 || !digits)
    Bad("bad status word '" + std::string(text) + "' (1 to 4 hexadecimal digits) in '" + std::string(behaviour) + "'");
  // The two bytes parsed from the four digits become the word, the first one as the high byte.
  return static_cast<std::uint16_t>(static_cast<unsigned char>((*digits)[0]) << 8 |
                                    static_cast<unsigned char>((*digits)[1]));
}

std::string HexArgument(std::string_view text, std::string_view behaviour) {
  const auto bytes = wire::ParseHexBytes(text);
  if (!bytes) Bad("bad hexadecimal bytes '" + std::string(text) + "' in '" + std::string(behaviour) + "'");
  return *bytes;
}

// An empty text gives an empty list, which is how "fields:" asks for no extra fields. Items are
// unescaped after splitting at ',', so a comma written as \x2C stays inside its item.
std::vector<std::string> TextList(std::string_view text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  for (const std::string& item : Split(text, ',')) items.push_back(UnescapeText(item));
  return items;
}

void ExpectArgs(const std::vector<std::string>& parts, std::size_t min, std::size_t max, std::string_view behaviour) {
  // The first part is the behaviour's name, so the value count is one less than the part count;
  // Split never returns an empty vector, so this does not wrap.
  const std::size_t args = parts.size() - 1;
  if (args < min || args > max) Bad("wrong number of values in '" + std::string(behaviour) + "'");
}

// "name:rest" with the rest kept whole (it may hold ':' of its own).
std::pair<std::string, std::string> NameAndRest(std::string_view behaviour) {
  const std::size_t colon = behaviour.find(':');
  // Without a colon the whole text is the name and the rest is empty; callers use a separate colon
  // check to tell "name" from "name:".
  if (colon == std::string_view::npos) return {std::string(behaviour), {}};
  return {std::string(behaviour.substr(0, colon)), std::string(behaviour.substr(colon + 1))};
}

std::pair<std::string, std::string> KeyAndBehaviour(const std::string& rule, const std::string& option) {
  // The split is at the first '=', so a key cannot contain a plain '=' (it can be written as
  // \x3D), while the behaviour may contain '='.
  const std::size_t equals = rule.find('=');
  if (equals == std::string::npos) Bad(option + " needs KEY=BEHAVIOUR, got '" + rule + "'");
  return {rule.substr(0, equals), rule.substr(equals + 1)};
}

// The reply a rule adds to: the default for "*", else the one for that command.
template <typename Reply>
Reply& RuleFor(const std::string& key, std::optional<Reply>& fallback, std::map<std::string, Reply>& byKey) {
  // Only a literal "*" selects the default, and keys are unescaped only after that test, so "\x2A"
  // makes a rule for a command whose field 1 is "*". operator[] creates a default-constructed
  // reply on first use, and later rules for the same key modify that same reply, which is how they
  // add up.
  if (key != "*") return byKey[UnescapeText(key)];
  if (!fallback) fallback.emplace();
  return *fallback;
}

}  // namespace

// Each behaviour sets only its own fields of `reply`; "ok" sets nothing, yet a rule consisting
// only of "ok" still creates a per-command reply with default values, which then takes precedence
// over "*".
void ApplyHostBehaviour(THostReply& reply, std::string_view behaviour) {
  // The text is split at every colon for the counting behaviours; "fields" and "raw" take their
  // list from the first colon on instead.
  const auto parts = Split(behaviour, ':');
  const std::string& name = parts[0];
  if (name == "ok") {
    ExpectArgs(parts, 0, 0, behaviour);
  } else if (name == "noack") {
    ExpectArgs(parts, 0, 0, behaviour);
    reply.ackFirst = false;
  } else if (name == "nak") {
    ExpectArgs(parts, 0, 0, behaviour);
    reply.nak = true;
  } else if (name == "silent") {
    ExpectArgs(parts, 0, 0, behaviour);
    reply.silent = true;
  } else if (name == "busy") {
    // Example: "busy:3:200" gives three DC2 reports 200 ms apart.
    ExpectArgs(parts, 2, 2, behaviour);
    reply.busyReports = static_cast<int>(Number(parts[1], kMaxCount, behaviour));
    reply.busyIntervalMs = static_cast<int>(Number(parts[2], kMaxMs, behaviour));
  } else if (name == "flood") {
    ExpectArgs(parts, 0, 0, behaviour);
    reply.busyFlood = true;
  } else if (name == "intermediate") {
    ExpectArgs(parts, 1, 1, behaviour);
    reply.intermediateFrames = static_cast<int>(Number(parts[1], kMaxCount, behaviour));
  } else if (name == "stale") {
    ExpectArgs(parts, 0, 0, behaviour);
    reply.staleAnswerFirst = true;
  } else if (name == "badsum") {
    ExpectArgs(parts, 1, 1, behaviour);
    reply.badChecksums = static_cast<int>(Number(parts[1], kMaxCount, behaviour));
  } else if (name == "extra") {
    ExpectArgs(parts, 1, 1, behaviour);
    reply.extraAfter = HexArgument(parts[1], behaviour);
  } else if (name == "slow") {
    ExpectArgs(parts, 1, 1, behaviour);
    reply.byteDelayMs = static_cast<int>(Number(parts[1], kMaxMs, behaviour));
  } else if (name == "hangup") {
    ExpectArgs(parts, 0, 0, behaviour);
    reply.hangUpMidAnswer = true;
  } else if (name == "after") {
    ExpectArgs(parts, 1, 1, behaviour);
    reply.onlyAfter = UnescapeText(parts[1]);
  } else if (name == "from") {
    ExpectArgs(parts, 1, 1, behaviour);
    // 999999999 is the largest value Number can produce, since it accepts at most nine digits.
    reply.from = Number(parts[1], 999999999, behaviour);
  } else if (name == "status") {
    // The return code is set only when a third value is given; otherwise it keeps whatever an
    // earlier rule for the same key set.
    ExpectArgs(parts, 2, 3, behaviour);
    reply.printerStatus = StatusWord(parts[1], behaviour);
    reply.fiscalStatus = StatusWord(parts[2], behaviour);
    if (parts.size() == 4) reply.returnCode = StatusWord(parts[3], behaviour);
  } else if (name == "fields" || name == "raw") {
    // Field texts may hold ':' themselves, so take everything after the first one.
    const std::size_t colon = behaviour.find(':');
    // "fields:" with nothing after the colon sets an empty list, which means no extra fields;
    // leaving the option out means the command is echoed.
    if (colon == std::string_view::npos) Bad("'" + std::string(behaviour) + "' needs ':' and a list");
    (name == "fields" ? reply.fields : reply.rawFields) = TextList(behaviour.substr(colon + 1));
  } else {
    Bad("unknown host behaviour '" + std::string(behaviour) + "'");
  }
}

// Splits only at the first colon, so the texts for "final" and "frames" may contain ':'
// themselves.
void ApplyDgiBehaviour(TDgiReply& reply, std::string_view behaviour) {
  // Named copies rather than a structured binding: the lambda below captures the name.
  const std::pair<std::string, std::string> nameAndRest = NameAndRest(behaviour);
  const std::string& name = nameAndRest.first;
  const std::string& rest = nameAndRest.second;
  // Kept apart from rest.empty(): "ack:" is rejected as having a value, while "final:" is accepted
  // and means one frame with empty data.
  const bool hasValue = behaviour.find(':') != std::string_view::npos;
  const auto noValue = [&] {
    if (hasValue) Bad("'" + name + "' takes no value, got '" + std::string(behaviour) + "'");
  };
  if (name == "ack") {
    noValue();
  } else if (name == "nak") {
    noValue();
    reply.nak = true;
  } else if (name == "silent") {
    noValue();
    reply.silent = true;
  } else if (name == "final") {
    if (!hasValue) Bad("'final' needs ':TEXT'");
    // Replaces any frame list set by an earlier rule for the same data rather than appending to
    // it; "frames" does the same.
    reply.frames = {UnescapeText(rest)};
  } else if (name == "frames") {
    if (!hasValue || rest.empty()) Bad("'frames' needs ':T1,T2,...'");
    reply.frames = TextList(rest);
  } else if (name == "badsum") {
    if (!hasValue) Bad("'badsum' needs ':N'");
    reply.badChecksums = static_cast<int>(Number(rest, kMaxCount, behaviour));
  } else if (name == "pause") {
    if (!hasValue) Bad("'pause' needs ':MS'");
    reply.pauseMs = static_cast<int>(Number(rest, kMaxMs, behaviour));
  } else if (name == "raw") {
    if (!hasValue || rest.empty()) Bad("'raw' needs ':HEX'");
    reply.raw = HexArgument(rest, behaviour);
  } else {
    Bad("unknown DGI behaviour '" + std::string(behaviour) + "'");
  }
}

TTcpListen ParseListenAddress(const std::string& text) {
  const std::string bad = "--listen takes tcp:[HOST:]PORT or tcp://HOST:PORT, got '" + text + "'";
  if (!text.starts_with("tcp:")) Bad(bad);
  // tcp://HOST:PORT is the address the clients are given: it works here as well.
  std::string rest = text.substr(text.starts_with("tcp://") ? 6 : 4);
  TTcpListen listen;
  const auto colon = rest.rfind(':');
  // A text starting with '[' is split only when the last colon follows ']'; an unbracketed text
  // always splits at its last colon, so "::1:80" gives host "::1" and port 80.
  if (colon != std::string::npos && (rest.front() != '[' || rest[colon - 1] == ']')) {
    std::string host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) Bad(bad);
    listen.host = host;
    rest = rest.substr(colon + 1);
  }
  int port = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  // Requires the whole rest to be a number in 0..65535, so "80x", an empty port and a negative
  // value are all rejected.
  if (rest.empty() || error != std::errc{} || end != rest.data() + rest.size() || port < 0 || port > 65535) Bad(bad);
  listen.port = port;
  return listen;
}

// --help and --version end parsing at once, so later arguments and the final checks are skipped.
// For value options a repeated option overwrites the earlier value, while --on and --dgi-on rules
// accumulate.
TOptions ParseOptions(const std::vector<std::string>& args) {
  TOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      return options;
    }
    if (option == "--version") {
      options.version = true;
      return options;
    }
    if (option == "--shop") {
      options.shop = true;
      continue;
    }
    if (option != "--link" && option != "--listen" && option != "--dgi-link" && option != "--protocol" && option != "--on" &&
        option != "--dgi-on")
      Bad("unknown option '" + option + "'");
    if (i + 1 >= args.size()) Bad(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--link") {
      options.link = value;
    } else if (option == "--listen") {
      options.listen = ParseListenAddress(value);
    } else if (option == "--dgi-link") {
      options.dgiLink = value;
    } else if (option == "--protocol") {
      if (value == "compatible") options.protocol = THostProtocol::Compatible;
      else if (value == "extended") options.protocol = THostProtocol::Extended;
      else Bad("--protocol is 'compatible' or 'extended', got '" + value + "'");
    } else if (option == "--on") {
      const auto [key, behaviour] = KeyAndBehaviour(value, option);
      ApplyHostBehaviour(RuleFor(key, options.hostDefault, options.hostRules), behaviour);
    } else {
      const auto [key, behaviour] = KeyAndBehaviour(value, option);
      ApplyDgiBehaviour(RuleFor(key, options.dgiDefault, options.dgiRules), behaviour);
    }
  }
  // The two sides are equal when both --link and --listen are missing, or when both are given;
  // either case is an error.
  if (options.link.empty() == !options.listen) Bad("one of --link PATH and --listen tcp:[HOST:]PORT is required");
  // The same path for both lines would make the two symbolic links collide.
  if (!options.link.empty() && options.link == options.dgiLink) Bad("--link and --dgi-link must differ");
  // DGI rules without a DGI line would have no emulator to apply to.
  if (options.dgiLink.empty() && (options.dgiDefault || !options.dgiRules.empty()))
    Bad("--dgi-on needs --dgi-link");
  return options;
}

// Example: "a\x2Cb" gives three bytes with a comma in the middle, and "\\" gives a single
// backslash. A trailing lone backslash, or a \x with fewer than two characters after it, is an
// error.
std::string UnescapeText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x') {
      const auto byte = wire::ParseHexBytes(text.substr(i + 2, 2));
      if (!byte) Bad("bad escape in '" + std::string(text) + "' (use \\xHH or \\\\)");
      out += *byte;
      i += 3;
    } else {
      Bad("bad escape in '" + std::string(text) + "' (use \\xHH or \\\\)");
    }
  }
  return out;
}

// '"' and '\' are escaped as well, so the text stays unambiguous inside the quotes of the output
// lines, in the same \xHH form that UnescapeText reads.
std::string PrintableText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      out += "\\x" + wire::HexBytes(std::string_view(&c, 1));
    }
  }
  return out;
}

// Also written to stderr after a parse error, following the error message.
std::string UsageText() {
  return R"(usage: quorvel-emulator (--link PATH | --listen tcp:[HOST:]PORT | --listen tcp://HOST:PORT) [--dgi-link PATH]
                        [--protocol compatible|extended] [--shop]
                        [--on CMD=BEHAVIOUR]... [--dgi-on DATA=BEHAVIOUR]...
   or: quorvel-emulator --help | --version

Plays a fiscal printer on pseudo-terminals until SIGINT or SIGTERM. PATH becomes a
symbolic link to the host line, the second PATH to the DGI line; both are removed on exit.
With --listen the host line is a raw TCP port instead, as on a printer with a LAN port:
one client at a time, HOST 127.0.0.1 unless given (an IPv6 address in brackets), PORT 0
for a free port (the "ready" line names it).
Without rules every command gets a healthy answer: status words 0, return code 0, the
command echoed as one field; every DGI command gets ACK.

--shop plays a printer with a receipt for the demo terminal file's commands (field 1
the command code byte):
  40 Open receipt    sets the fiscal word's bit 1000 ("Receipt open") and answers the
                     next receipt number (0001, 0002, ...); return code 1 when one is open
  42 Sell item       adds quantity x price to the receipt; answers the item total and the
                     receipt total; return code 1 without an open receipt, 2 for a bad value
  45 Close receipt   answers the total, the change (payment - total; no payment: paid
                     exactly) and the receipt number, and clears the bit; return code 1
                     without an open receipt, 2 when the payment is short
  2A Printer status  answers the document status (01: receipt open) and the last command
Every answer carries the current status words. Amounts are digits in cents. Rules stay
on top: their status words are added to the shop's, their fields replace the shop's, and
a command they NAK, leave unanswered or give a nonzero return code changes nothing.

CMD is field 1 of a host command, DATA the data of a DGI command; "*" stands for every
command without a rule of its own. Several rules for the same CMD add up. In CMD, DATA
and texts, \xHH is the byte HH and \\ a backslash.

Host behaviours (--on):
  ok                      a healthy answer (overrides "*")
  noack                   the answer without an ACK before it
  nak                     NAK, nothing more
  silent                  no reply at all
  busy:N:MS               N DC2 busy reports, MS apart, before the answer
  flood                   DC2 busy reports without end (until the next command)
  intermediate:N          N intermediate frames (SEQ 0x80) before the answer
  stale                   an answer with another SEQ before the right one
  badsum:N                N answers with a wrong checksum, each repeated after the host's NAK
  extra:HEX               these bytes right after the answer
  slow:MS                 the answer byte by byte, MS apart
  hangup                  close the line halfway through the answer
  status:PPPP:FFFF[:RRRR] printer status, fiscal status [, return code], hexadecimal
  fields:A,B,...          the fields after the fixed ones ("fields:" for none)
  raw:A,B,...             the whole field list of the answer
  after:CMD               the command's rules hold only right after the command CMD;
                          after any other the "*" rule (or a healthy answer) holds
  from:N                  the command's rules hold from its N-th time on (for "*": from
                          the N-th command of all); before, the "*" rule (or a healthy
                          answer) holds. With status: a printer whose fiscal memory
                          fills up: --on 'C=from:500' --on 'C=status:0000:0002'

DGI behaviours (--dgi-on):
  ack | nak | silent      a single ACK (the default), NAK, or nothing
  final:TEXT              one answer frame with these data (status code first)
  frames:T1,T2,...        answer frames in order, each after the host's ACK of the one before
  badsum:N                the first frame N times with a wrong checksum first
  pause:MS                MS of silence before each answer frame
  raw:HEX                 these bytes instead of any of the above
An ENQ on the DGI line is always answered with ACK.

Standard output: "ready host=PATH [dgi=PATH]" once the lines exist (PATH is
tcp://HOST:PORT with --listen), then one line per command received:
  host seq=XX command="TEXT" speed=BPS frame=HEX
  dgi data="TEXT" frame=HEX       dgi enq
BPS is the speed the host last set on the host line (0 when none is known, as on TCP).
)";
}

}  // namespace quorvel::emulator
