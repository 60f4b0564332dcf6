// SPDX-License-Identifier: MIT
// quorvel-cli host --device PATH [--baud BPS] [--protocol compatible|extended]
// [--frame-end] [--deadline MS] FIELD...
// Sends one command on the host port and prints one line per event, in order.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clicapture.h"
#include "cli/clisupport.h"
#include "host/fiscalcontrol.h"
#include "model/format.h"
#include "platform/queueloop.h"

namespace quorvel::cli {
namespace {

// The help text for this sub-command; it lists the event lines a run prints and the order they
// come in.
constexpr const char* kHostHelp =
    "Sends one command on the host port.\n"
    "Prints one line per event, in order:\n"
    "\"write HEX\", \"ack\", \"nack\", \"busy\", \"read HEX\", \"final printer=HHHH fiscal=HHHH\n"
    "return=HHHH\" followed by one \"field N HEX\" line per answer field, \"error NAME\".\n"
    "  --device PATH    the serial line (/dev/ttyS0, /dev/ttyUSB0), USB printer (/dev/usb/lp0)\n"
    "                   or network port (tcp://HOST:PORT, rfc2217://HOST:PORT[?timeout=S][&gap=MS])\n"
    "  --baud RATE      the line speed of a serial line (default 9600)\n"
    "  --protocol NAME  compatible (default) or extended\n"
    "  --frame-end      end each read as soon as a complete frame has arrived instead of after\n"
    "                   10 ms of silence (network ports always do)\n"
    "  --deadline MS    give up the exchange after MS milliseconds without a final answer\n"
    "                   (default 120000, 0 = none)\n"
    "  --pcap FILE      write what crossed the line as a pcapng capture for Wireshark\n"
    "                   (- for standard output; the event lines then go to standard error)\n"
    "  FIELD...         the command's fields in order; x'HH...' in a field stands for bytes";

constexpr const char* kHostUsage =
    "host --device PATH [--baud 1200|2400|4800|9600|19200|38400|57600|115200] "
    "[--protocol compatible|extended] [--frame-end] [--deadline MS (default 120000, 0 = none)] [--pcap FILE] FIELD...";

// Filled by the handlers from Options and by TakeFields, then read by RunHost.
struct THostArguments {
  std::string device;
  // Left empty when --baud is absent; RunHost supplies br9600 through value_or.
  std::optional<host::TBaudRate> baud;  // 9600 unless given
  host::TProtocolType protocol = host::protocol_Compatible;
  // Used twice by RunHost: as the limit for opening the port and as the exchange deadline.
  int deadlineMs = kDefaultDeadlineMs;
  bool frameEnd = false;
  std::string pcap;
  std::vector<std::string> fields;  // escapes expanded
};

// The handlers capture `parsed` by reference, so it must outlive the returned table. --frame-end
// is listed apart because it is a flag that takes no value.
TOptions Options(THostArguments& parsed) {
  return {{
              {"--device", StoreText(parsed.device)},
              {"--baud", StoreBaud(parsed.baud)},
              {"--deadline", StoreDeadline(parsed.deadlineMs)},
              {"--pcap", StoreText(parsed.pcap)},
              {"--protocol",
               [&parsed](const std::string& value) -> std::optional<std::string> {
                 // A value that is not one of the two names leaves the protocol unchanged and
                 // returns the message as the parse error.
                 if (value == "compatible") parsed.protocol = host::protocol_Compatible;
                 else if (value == "extended") parsed.protocol = host::protocol_Extended;
                 else return "--protocol takes compatible or extended";
                 return std::nullopt;
               }},
          },
          {{"--frame-end", &parsed.frameEnd}}};
}

// The fields, escapes expanded.
std::optional<std::string> TakeFields(THostArguments& parsed, std::vector<std::string>& positional) {
  // The required --device is checked before the fields, so a run without either reports the
  // missing device first.
  if (parsed.device.empty()) return std::string("--device is required");
  if (positional.empty()) return std::string("at least one FIELD (the command) is required");
  for (std::size_t i = 0; i < positional.size(); ++i) {
    // An escape that is not hexadecimal yields an empty optional; the reported FIELD number is
    // one-based, so a bad first positional gives "FIELD 1".
    const auto field = model::ExpandHexEscapes(positional[i]);
    if (!field) return "FIELD " + std::to_string(i + 1) + " holds an x'..' escape that is not hexadecimal";
    parsed.fields.push_back(*field);
  }
  return std::nullopt;
}

// The capture is opened before the port, so an unusable --pcap file refuses before the line is
// touched. The listener is attached before OpenPort, so opening the port happens with the capture
// already listening.
int RunHost(THostArguments& args) {
  std::unique_ptr<TCaptureFile> capture;
  if (!args.pcap.empty()) {
    std::string why;
    if (!(capture = TCaptureFile::Open(args.pcap, why))) return Refuse("quorvel-cli: " + why);
  }
  platform::TQueueLoop loop;
  host::TFPHostControl control(loop);
  if (capture) control.SetLineListener(&capture->Line("host", platform::TCapturedLine::Host, args.device));
  // The USB printer test chooses how the control is aimed; --frame-end is passed through here.
  AimHostControl(control, args.device, IsUsbPrinterPath(args.device), args.frameEnd);
  control.SetBaudRate(args.baud.value_or(host::br9600));
  control.SetOpenLimitMs(args.deadlineMs);
  if (!control.OpenPort())
    return Refuse(OpenRefusal(control.LastOpenFailure(), host::ErrorName(control.LastError())));
  // The protocol is set only once the port has opened.
  control.SetProtocol(args.protocol);
  // Busy reports, NAKs and answers with a bad checksum keep an exchange going for as
  // long as the printer sends them; the deadline ends it all the same.
  exchange::TExchange exchange(loop, control, args.fields, {.deadlineMs = static_cast<double>(args.deadlineMs)});
  // The connection is kept in a local, so it lives until RunHost returns and the events of the
  // whole exchange are printed.
  const platform::TConnection printed = PrintExchangeEvents(exchange);
  // Start can refuse at once. That case returns before the loop runs, and the port is not closed
  // explicitly on that path.
  exchange.Start({});
  if (exchange.Result().end == exchange::TExchangeEnd::Refused) return Refuse(exchange.Result().errorName);
  // The port is closed before the capture is finished. Finish may turn the exchange's status into
  // another one.
  const int status = RunExchange(loop, exchange);
  control.ClosePort();
  return capture ? capture->Finish(status) : status;
}

// Binds usage, option table, positional check and run into the shape registered below.
constexpr TCommandShape<THostArguments> kShape{kHostUsage, Options, TakeFields, RunHost};

}  // namespace

QUORVEL_CLI_SHAPED(host, kShape, kHostHelp);

}  // namespace quorvel::cli
