// SPDX-License-Identifier: MIT
// quorvel-cli send: one command of a terminal file, sent as the terminal window
// sends it (same wire texts), with its answer decoded as the answer page shows it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/clicapture.h"
#include "cli/clisupport.h"
#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/errors.h"
#include "model/extinifile.h"
#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "model/inputfilter.h"
#include "model/sendtext.h"
#include "model/terminalfile.h"
#include "platform/queueloop.h"

namespace quorvel::cli {
namespace {

using TClock = std::chrono::steady_clock;

// How often a closed line is tried again while a repetition waits for it.
constexpr std::chrono::milliseconds kReopenInterval{100};

const char kHelp[] =
    "Sends one command of a terminal file as the terminal window sends it.\n"
    "Prints its answer decoded as the answer page shows it.\n"
    "  --file FILE                the terminal file (.qvl)\n"
    "  --command GROUP/COMMAND    the command to send\n"
    "  --device PATH              the port's device or network address (tcp://HOST:PORT,\n"
    "                             rfc2217://HOST:PORT[?timeout=S][&gap=MS]; default: the desktop\n"
    "                             program's port setting)\n"
    "  --frame-end                end each read as soon as a complete frame has arrived instead of\n"
    "                             after 10 ms of silence (default: the desktop program's setting;\n"
    "                             network ports always do)\n"
    "  --baud RATE                the host port's line speed (default: the desktop program's)\n"
    "  --field FIELD=TEXT         the text of a command field, named by its caption or its\n"
    "                             number from 1; others keep their defaults\n"
    "  --repeat N                 send a host command N times, stopping at the first error\n"
    "  --keep-going               with --repeat: go on after an error and count the errors;\n"
    "                             after a hang-up, wait for the line to come back\n"
    "  --deadline MS              give up a command after MS milliseconds without a final answer\n"
    "                             (default 120000, 0 = none)\n"
    "  --pcap FILE                write what crossed the line as a pcapng capture for Wireshark\n"
    "                             (- for standard output; the event lines then go to standard error)";

const char kUsage[] =
    "send --file FILE --command GROUP/COMMAND [--device PATH] [--baud RATE] [--field FIELD=TEXT]... [--repeat N] "
    "[--keep-going] [--frame-end] [--deadline MS (default 120000 per command, 0 = none)] [--pcap FILE]";

struct TSendArgs {
  std::string file;
  std::string command;
  std::string device;
  std::optional<host::TBaudRate> baud;
  std::vector<std::pair<std::string, std::string>> fields;  // caption or number from 1 -> text, in order
  int repeat = 0;                             // 0: send once
  int deadlineMs = kDefaultDeadlineMs;        // per command
  bool keepGoing = false;                     // --repeat goes on after an error
  bool frameEnd = false;                      // --frame-end
  std::string pcap;                           // --pcap
};

TOptions Options(TSendArgs& out) {
  return {{
              {"--file", StoreText(out.file)},
              {"--command", StoreText(out.command)},
              {"--device", StoreText(out.device)},
              {"--baud", StoreBaud(out.baud)},
              {"--deadline", StoreDeadline(out.deadlineMs)},
              {"--pcap", StoreText(out.pcap)},
              {"--field",
               [&out](const std::string& value) -> std::optional<std::string> {
                 const auto equals = value.find('=');
                 if (equals == std::string::npos || equals == 0)
                   return "--field wants FIELD=TEXT, FIELD a caption or a number from 1: " + value;
                 // Typed in the locale's encoding; the terminal file's texts are Latin-1,
                 // as the window sends them (x'HH' stays for raw bytes).
                 std::string problem;
                 const std::optional<std::string> text = LocaleTextAsLatin1(value, problem);
                 if (!text) return "--field " + value + ": " + problem;
                 out.fields.emplace_back(text->substr(0, text->find('=')), text->substr(text->find('=') + 1));
                 return std::nullopt;
               }},
              {"--repeat",
               [&out](const std::string& value) -> std::optional<std::string> {
                 out.repeat = model::ParseRepeatCount(value);
                 if (!model::IsRepeatCountValid(out.repeat))
                   return "--repeat wants 1 ... " + std::to_string(model::kMaxRepeatCount) + ": " + value;
                 return std::nullopt;
               }},
          },
          {{"--keep-going", &out.keepGoing}, {"--frame-end", &out.frameEnd}}};
}

std::optional<std::string> CheckArgs(TSendArgs& out, std::vector<std::string>& positional) {
  if (auto refused = NoPositional(positional)) return refused;
  if (out.keepGoing && out.repeat == 0) return std::string("--keep-going goes with --repeat");
  if (out.file.empty() || out.command.empty()) return std::string("--file and --command are required");
  return std::nullopt;
}

// ---- the command as the terminal window would show it ----

struct TCommand {
  model::TLoadedCommand loaded;
  model::TGeneralSettings general;
  std::vector<model::TFieldEntry> entries;  // filled from --field
};

int BadField(std::size_t index, const std::string& rule = {}) {
  return Refuse("Bad user data input in control " + std::to_string(index + 1) + (rule.empty() ? "" : ": " + rule));
}

// Reads the command; the exit status when it cannot be sent, else nullopt.
std::optional<int> LoadCommand(const TSendArgs& args, const model::TIniMemory& file, TCommand& command) {
  if (const auto refused = model::LoadCommand(file, args.command, {"--command", args.file}, command.loaded))
    return Refuse(refused->text);
  command.general = model::ReadGeneral(file);
  command.entries = command.loaded.form.entries;
  if (const auto refused = model::FillCommandFields(file, command.loaded, args.fields, command.entries)) {
    // The window's own words for a text its control refuses.
    if (refused->kind == model::TCommandRefusal::TKind::FieldRefused) return BadField(refused->field, refused->rule);
    return Refuse(refused->text);
  }
  return std::nullopt;
}

// ---- host port ----

class THostSend {
 public:
  THostSend(const TCommand& command, const model::TIniMemory& file)
      : command_(command), file_(file), control_(loop_) {}

  int Run(const std::string& device, bool usb, host::TBaudRate baud, int repeat, int deadlineMs, bool keepGoing,
          bool frameEnd, platform::TLineListener* capture) {
    deadlineMs_ = deadlineMs;
    keepGoing_ = keepGoing;
    AimHostControl(control_, device, usb, frameEnd);
    control_.SetLineListener(capture);
    control_.SetBaudRate(baud);
    control_.SetOpenLimitMs(deadlineMs);
    if (!control_.OpenPort())
      return Refuse(OpenRefusal(control_.LastOpenFailure(), host::ErrorName(control_.LastError())));
    control_.SetProtocol(model::IsExtendedProtocol(command_.general.Protocol) ? host::protocol_Extended : host::protocol_Compatible);
    const int status = repeat > 0 ? Repeat(repeat) : SendOnce(model::kNoRepetition, true);
    control_.ClosePort();
    return status;
  }

  // After the line was closed (a hang-up, an unplugged adapter) the port is opened
  // again for the next command as soon as the device is back, tried every
  // kReopenInterval until the command's deadline. False, with an "error" line and
  // the reason, when the line did not come back in time.
  bool ReopenIfClosed() {
    if (!control_.LineClosed()) return true;
    const host::TProtocolType protocol = control_.ProtocolType();
    control_.ClosePort();
    const auto until = deadlineMs_ > 0 ? TClock::now() + std::chrono::milliseconds(deadlineMs_) : TClock::time_point::max();
    while (!control_.OpenPort()) {
      if (TClock::now() >= until) {
        PrintLine(std::string("error ") + host::ErrorName(control_.LastError()));
        std::fprintf(stderr, "quorvel-cli: the line did not come back: %s\n",
                     OpenRefusal(control_.LastOpenFailure(), host::ErrorName(control_.LastError())).c_str());
        return false;
      }
      loop_.RunUntil([] { return false; }, kReopenInterval);  // sleeps; nothing is pending
    }
    control_.SetProtocol(protocol);
    std::fprintf(stderr, "quorvel-cli: the line was opened again\n");
    return true;
  }

 private:
  // One exchange; the exit status of the command line.
  int SendOnce(int repetition, bool showAnswer) {
    model::TWireFields wire = model::BuildWireFields(command_.loaded.form.definition.Fields, command_.entries,
                                                     command_.general.InputDateFormat, repetition);
    if (wire.badField) return BadField(*wire.badField);
    exchange::TExchange exchange(loop_, control_, std::move(wire.fields), {.deadlineMs = static_cast<double>(deadlineMs_)});
    const platform::TConnection printed = PrintExchangeEvents(exchange);
    platform::TConnection decoded;
    if (showAnswer)
      decoded = exchange.OnEvent.Connect([this, &exchange](const exchange::TExchangeEvent& event) {
        if (event.kind == exchange::TExchangeEvent::TKind::Answer) PrintDecodedAnswer(exchange.Result());
      });
    const auto started = TClock::now();
    exchange.Start({});
    const exchange::TExchangeResult& result = exchange.Result();
    if (result.end == exchange::TExchangeEnd::Refused) {
      if (!result.refusedField) return Refuse(result.errorName);
      std::fprintf(stderr, "%s\n", result.errorName.c_str());  // e.g. a control byte under the compatibility protocol
      return BadField(*result.refusedField);
    }
    const int status = RunExchange(loop_, exchange);
    lastDurationMs_ = std::chrono::duration<double, std::milli>(TClock::now() - started).count();
    return status;
  }

  // As Repeat does: each step waits for the port, appends the step number to
  // autoincrement fields, and an error ends the repetition (with --keep-going every
  // error is reported and counted, and the next step follows, on the reopened line after
  // a hang-up; a line that does not come back ends it). Only the last answer is decoded.
  int Repeat(int count) {
    std::vector<double> durations;
    int ok = 0, errors = 0, status = kExitOk;
    for (int r = 1; r <= count; ++r) {
      if (keepGoing_ && !ReopenIfClosed()) {
        ++errors;  // a line that stays closed ends the repetition
        break;
      }
      status = SendOnce(r, r == count);
      if (status == kExitRefused) break;
      durations.push_back(lastDurationMs_);
      (status == kExitOk ? ok : errors) += 1;
      if (status != kExitOk && !keepGoing_) break;
    }
    PrintRepeatSummary(durations, ok, errors);
    if (status == kExitRefused) return status;
    return errors > 0 ? kExitErrorEvent : kExitOk;
  }

  static void PrintRepeatSummary(std::vector<double> durations, int ok, int errors) {
    std::sort(durations.begin(), durations.end());
    const auto at = [&](std::size_t i) { return durations.empty() ? 0.0 : durations[i]; };
    const double median = durations.empty() ? 0.0
                          : durations.size() % 2 ? durations[durations.size() / 2]
                                                 : (durations[durations.size() / 2 - 1] + durations[durations.size() / 2]) / 2;
    std::printf("repeat n=%zu ok=%d errors=%d min=%.1fms median=%.1fms max=%.1fms\n", durations.size(), ok, errors,
                at(0), median, durations.empty() ? 0.0 : durations.back());
  }

  // After the final answer's event lines.
  void PrintDecodedAnswer(const exchange::TExchangeResult& result) const {
    const model::THostAnswer answer = model::DecodeHostAnswer(file_, command_.loaded.form.section, command_.general,
                                                              result.fiscalWord, result.printerWord, result.returnCode,
                                                              result.fields);
    for (const std::string& line : answer.lines) WriteLine(line);
  }

  const TCommand& command_;
  const model::TIniMemory& file_;
  platform::TQueueLoop loop_;
  host::TFPHostControl control_;
  int deadlineMs_ = kDefaultDeadlineMs;
  bool keepGoing_ = false;
  double lastDurationMs_ = 0;
};

// ---- DGI port ----

// The fields joined into one DGI command, sent as quorvel-cli dgi sends it.
int SendDgiCommand(const TCommand& command, const std::string& device, int timeOutMs, int deadlineMs, bool frameEnd,
                   platform::TLineListener* capture) {
  const model::TWireFields wire =
      model::BuildWireFields(command.loaded.form.definition.Fields, command.entries, command.general.InputDateFormat);
  if (wire.badField) return BadField(*wire.badField);
  return RunDgiCommand(device, timeOutMs, deadlineMs, model::DgiFrameText(wire.fields), frameEnd, capture);
}

// The capture of --pcap with the line a command goes to; `why` says why it cannot be
// made (nothing is sent then).
struct TSendCapture {
  std::unique_ptr<TCaptureFile> file;
  platform::TLineListener* line = nullptr;
};
std::optional<TSendCapture> OpenSendCapture(const std::string& path, bool dgi, const std::string& device,
                                            std::string& why) {
  TSendCapture capture;
  if (path.empty()) return capture;
  capture.file = TCaptureFile::Open(path, why);
  if (!capture.file) return std::nullopt;
  capture.line = dgi ? &capture.file->Line("fiscal", platform::TCapturedLine::Fiscal, device)
                     : &capture.file->Line("host", platform::TCapturedLine::Host, device);
  return capture;
}

int RunSend(TSendArgs& args) {
  if (const auto missing = RequireTerminalFile(args.file)) return *missing;
  std::optional<model::TIniMemory> loaded;
  try {
    loaded.emplace(args.file, model::TMissingFile::IsAnError);
  } catch (const model::TIniError& error) {  // missing, not a regular file, too large, unreadable
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFileFailed;
  }
  try {
    const model::TIniMemory& file = *loaded;
    TCommand command;
    if (const auto refused = LoadCommand(args, file, command)) return *refused;
    const TUserPorts user = ReadUserPorts();
    const bool frameEnd = args.frameEnd || user.frameEnd;
    std::string why;
    if (command.loaded.dgi) {
      if (args.repeat > 0) return Refuse("a DGI command cannot be repeated");
      const int port = std::clamp(user.dgiPort, 0, 3);
      const std::string device = args.device.empty() ? user.ports.ComPath(port) : args.device;
      auto capture = OpenSendCapture(args.pcap, true, device, why);
      if (!capture) return Refuse("quorvel-cli: " + why);
      const int status = SendDgiCommand(command, device, user.dgiTimeOut, args.deadlineMs, frameEnd, capture->line);
      return capture->file ? capture->file->Finish(status) : status;
    }
    // A device given on the command line is a USB printer by its path; otherwise the
    // user's host port says which it is.
    const bool usb = args.device.empty() ? user.hostPort == host::USB : IsUsbPrinterPath(args.device);
    std::string device = args.device;
    if (device.empty()) device = usb ? user.ports.UsbPath() : user.ports.ComPath(user.hostPort);
    const auto baud = args.baud.value_or(static_cast<host::TBaudRate>(std::clamp(user.hostBaud, 0, 7)));
    auto capture = OpenSendCapture(args.pcap, false, device, why);
    if (!capture) return Refuse("quorvel-cli: " + why);
    const int status =
        THostSend(command, file).Run(device, usb, baud, args.repeat, args.deadlineMs, args.keepGoing, frameEnd, capture->line);
    return capture->file ? capture->file->Finish(status) : status;
  } catch (const std::exception& error) {  // a record that cannot be read
    return Refuse(error.what());
  }
}

constexpr TCommandShape<TSendArgs> kShape{kUsage, Options, CheckArgs, RunSend};

}  // namespace

QUORVEL_CLI_SHAPED(send, kShape, kHelp);

}  // namespace quorvel::cli
