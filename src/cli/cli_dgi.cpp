// SPDX-License-Identifier: MIT
// quorvel-cli dgi --device PATH [--timeout MS] [--frame-end] DATA: sends one command on the
// fiscal (DGI) port and prints one line per event of the control, in order.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clicapture.h"
#include "cli/clisupport.h"
#include "model/format.h"

namespace quorvel::cli {
namespace {

constexpr const char* kDgiHelp =
    "Sends one command on the fiscal (DGI) port.\n"
    "Prints one line per event, in order:\n"
    "\"write HEX\", \"ack\", \"nack\", \"read HEX\", \"answer final|intermediate HEX\", \"error NAME\".\n"
    "  --device PATH   the serial line of the fiscal port, or a network port\n"
    "                  (tcp://HOST:PORT, rfc2217://HOST:PORT[?timeout=S][&gap=MS])\n"
    "  --timeout MS    how long to wait for each answer frame (default 1000, 0 = no limit)\n"
    "  --frame-end     end each read as soon as an ACK or a complete frame has arrived\n"
    "                  instead of after 10 ms of silence (network ports always do)\n"
    "  --deadline MS   give up the whole exchange after MS milliseconds (default 120000, 0 = none)\n"
    "  --pcap FILE     write what crossed the line as a pcapng capture for Wireshark\n"
    "                  (- for standard output; the event lines then go to standard error)\n"
    "  DATA            the command's data; x'HH...' stands for bytes";

constexpr const char* kDgiUsage =
    "dgi --device PATH [--timeout MS (default 1000, 0 = no limit)] [--frame-end] [--deadline MS (default 120000, 0 = none)] [--pcap FILE] DATA";

// The answer time-out the desktop program starts with.
constexpr std::int32_t kDefaultTimeOutMs = 1000;

struct TDgiArguments {
  std::string device;
  std::int32_t timeOutMs = kDefaultTimeOutMs;
  int deadlineMs = kDefaultDeadlineMs;
  bool frameEnd = false;
  std::string pcap;
  std::string data;
};

// Nullopt (after saying why on standard error) when the arguments are not usable.
std::optional<TDgiArguments> ParseArguments(const std::vector<std::string>& args) {
  TDgiArguments parsed;
  const TOptionTable options = {
      {"--device", StoreText(parsed.device)},
      {"--deadline", StoreDeadline(parsed.deadlineMs)},
      {"--pcap", StoreText(parsed.pcap)},
      {"--timeout",
       [&](const std::string& value) -> std::optional<std::string> {
         const auto ms = model::ParseDecimalInt32(value);
         if (!ms || *ms < 0 || value.front() == '+') return "--timeout takes milliseconds (0 = no limit)";
         parsed.timeOutMs = *ms;
         return std::nullopt;
       }},
  };
  std::vector<std::string> positional;
  if (const auto refused = ReadOptions(args, options, positional, {{"--frame-end", &parsed.frameEnd}})) {
    std::fprintf(stderr, "quorvel-cli dgi: %s\n", refused->c_str());
    return std::nullopt;
  }
  if (parsed.device.empty() || positional.size() != 1) {
    UsageError("", kDgiUsage);
    return std::nullopt;
  }
  const auto data = model::ExpandHexEscapes(positional.front());
  if (!data) {
    std::fprintf(stderr, "quorvel-cli dgi: DATA holds an x'..' escape that is not hexadecimal\n");
    return std::nullopt;
  }
  parsed.data = *data;
  return parsed;
}

int RunDgi(const std::vector<std::string>& args) {
  const auto parsed = ParseArguments(args);
  if (!parsed) return kExitRefused;
  if (parsed->pcap.empty())
    return RunDgiCommand(parsed->device, parsed->timeOutMs, parsed->deadlineMs, parsed->data, parsed->frameEnd);
  std::string why;
  const std::unique_ptr<TCaptureFile> capture = TCaptureFile::Open(parsed->pcap, why);
  if (!capture) return Refuse("quorvel-cli: " + why);
  return capture->Finish(RunDgiCommand(parsed->device, parsed->timeOutMs, parsed->deadlineMs, parsed->data,
                                       parsed->frameEnd,
                                       &capture->Line("fiscal", platform::TCapturedLine::Fiscal, parsed->device)));
}

}  // namespace

QUORVEL_CLI_COMMAND(dgi, kDgiUsage, RunDgi, kDgiHelp);

}  // namespace quorvel::cli
