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

// The event lines listed here are what RunDgiCommand prints. Keep the defaults stated here in step
// with kDefaultTimeOutMs and kDefaultDeadlineMs, which TDgiArguments starts from.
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

// The usage line states the same defaults as the help text, so both change together.
constexpr const char* kDgiUsage =
    "dgi --device PATH [--timeout MS (default 1000, 0 = no limit)] [--frame-end] [--deadline MS (default 120000, 0 = none)] [--pcap FILE] DATA";

// The answer time-out the desktop program starts with.
constexpr std::int32_t kDefaultTimeOutMs = 1000;

// Options fills this from the flags and TakeData fills it from the positional word, both before
// RunDgi reads it. An empty pcap means no capture is written.
struct TDgiArguments {
  std::string device;
  // 0 is passed on as "no limit" for each answer frame.
  std::int32_t timeOutMs = kDefaultTimeOutMs;
  int deadlineMs = kDefaultDeadlineMs;
  bool frameEnd = false;
  std::string pcap;
  std::string data;
};

// The value options take the word that follows them. --frame-end takes no value and only sets
// frameEnd.
TOptions Options(TDgiArguments& parsed) {
  return {{
              {"--device", StoreText(parsed.device)},
              {"--deadline", StoreDeadline(parsed.deadlineMs)},
              {"--pcap", StoreText(parsed.pcap)},
              {"--timeout",
               [&parsed](const std::string& value) -> std::optional<std::string> {
                 // The sign test runs only after a successful parse. So "250" gives 250, while
                 // "-5" and "+5" are both refused with the same message.
                 const auto ms = model::ParseDecimalInt32(value);
                 if (!ms || *ms < 0 || value.front() == '+') return "--timeout takes milliseconds (0 = no limit)";
                 parsed.timeOutMs = *ms;
                 return std::nullopt;
               }},
          },
          {{"--frame-end", &parsed.frameEnd}}};
}

// DATA, escapes expanded.
std::optional<std::string> TakeData(TDgiArguments& parsed, std::vector<std::string>& positional) {
  // --device is checked here, once every option has been read, because an option table cannot
  // require an option.
  if (parsed.device.empty()) return std::string("--device is required");
  // Exactly one DATA word is taken: none, or a second one, is refused.
  if (positional.size() != 1) return std::string("one DATA is required");
  // x'HH...' escapes become raw bytes. An escape holding a non-hexadecimal digit makes the whole
  // DATA refused.
  const auto data = model::ExpandHexEscapes(positional.front());
  if (!data) return std::string("DATA holds an x'..' escape that is not hexadecimal");
  parsed.data = *data;
  return std::nullopt;
}

// Without --pcap the command runs directly and its exit status is returned as it stands.
int RunDgi(TDgiArguments& args) {
  if (args.pcap.empty()) return RunDgiCommand(args.device, args.timeOutMs, args.deadlineMs, args.data, args.frameEnd);
  std::string why;
  // The capture is opened before anything is sent, so a capture file that cannot be created
  // refuses the run with the reason Open put into why.
  const std::unique_ptr<TCaptureFile> capture = TCaptureFile::Open(args.pcap, why);
  if (!capture) return Refuse("quorvel-cli: " + why);
  // The command records its traffic into the capture's "fiscal" line. Its exit status is handed to
  // Finish, and RunDgi returns what Finish returns.
  return capture->Finish(RunDgiCommand(args.device, args.timeOutMs, args.deadlineMs, args.data, args.frameEnd,
                                       &capture->Line("fiscal", platform::TCapturedLine::Fiscal, args.device)));
}

// The shape ties the usage text, the option table, the positional check and the run together for
// the shared command driver.
constexpr TCommandShape<TDgiArguments> kShape{kDgiUsage, Options, TakeData, RunDgi};

}  // namespace

// Registers the sub-command under the name dgi, with its shape and help.
QUORVEL_CLI_SHAPED(dgi, kShape, kDgiHelp);

}  // namespace quorvel::cli
