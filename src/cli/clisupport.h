// SPDX-License-Identifier: MIT
#pragma once
// What the sub-commands of quorvel-cli share: their output lines, the shape of their
// command lines, and the event lines of the host and DGI controls.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <cstdint>

#include "cli/cli.h"
#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/decodedanswer.h"
#include "exchange/exchange.h"
#include "model/extinifile.h"
#include "platform/linelistener.h"
#include "platform/portmap.h"
#include "platform/queueloop.h"

namespace quorvel::cli {


// One line on standard output, written as it happens (a script may be reading along).
void PrintLine(const std::string& line);
// One line on standard output, left in the buffer (for output that is flushed at the end).
void WriteLine(const std::string& line);

// "write" and bytes 02 20 give "write 02 20"; no bytes give the bare word.
using model::WithHex;

// A port map whose first serial port (Com1) is device.
platform::TPortMap FirstComPortMap(const std::string& device);
// Points the host control at `device`: as the USB printer when `usb`, else as Com1;
// `frameEnd` ends reads at the end of a complete frame (TFPHostControl::SetFrameEnd).
void AimHostControl(host::TFPHostControl& control, const std::string& device, bool usb, bool frameEnd = false);
// Whether the path names a USB printer node (/dev/usb/lp*) rather than a serial line.
bool IsUsbPrinterPath(const std::string& device);

// "9600" gives br9600; nullopt for a speed the host port does not offer.
std::optional<host::TBaudRate> BaudFromText(const std::string& text);

// A text given on the command line, in the locale's encoding (UTF-8 on Debian; the
// C locale's ASCII reads as UTF-8 too), as UTF-8; nullopt with `problem` set when it
// cannot be read in that encoding.
std::optional<std::string> LocaleTextAsUtf8(const std::string& text, std::string& problem);
// ... and as the terminal file's Latin-1 bytes: a character Latin-1 lacks is refused.
std::optional<std::string> LocaleTextAsLatin1(const std::string& text, std::string& problem);

// Says why on standard error and returns kExitRefused.
int Refuse(const std::string& why);
// Why OpenPort failed, for standard error: the failure's text ("cannot open DEVICE: "
// and the reason, or a network port's own sentence) when the control kept one, else the
// control's own error name.
std::string OpenRefusal(const platform::TOpenFailure& failure, const std::string& errorName);

// Says why (when there is a why), then "usage: quorvel-cli USAGE", and returns kExitRefused.
int UsageError(const std::string& why, const char* usage);

// Takes the value of one option; returns why it refuses the value, or nullopt.
using TTakeOption = std::function<std::optional<std::string>(const std::string& value)>;
using TOptionTable = std::map<std::string, TTakeOption>;

// Options shared by the sub-commands: "--device PATH" as given, "--baud RATE" one
// of the host port's speeds.
TTakeOption StoreText(std::string& target);
TTakeOption StoreBaud(std::optional<host::TBaudRate>& target);

// How long a script waits for the final answer of one exchange unless --deadline says
// otherwise. The printer may keep an exchange alive without end (busy reports, answers
// with a bad checksum, NAKs); a script needs a way out all the same.
constexpr int kDefaultDeadlineMs = 120000;
// "--deadline MS": a decimal count of milliseconds, 0 for no deadline.
TTakeOption StoreDeadline(int& target);

// The line printed when the deadline ends an exchange.
constexpr const char* kDeadlineLine = "error deadline";

// Options without a value ("--keep-going"): each sets its flag to true when given.
using TFlagTable = std::map<std::string, bool*>;

// Reads "--NAME VALUE" for the names in options, "--NAME" for the names in flags, and
// collects the other arguments into positional (all of those after "--"). Returns why
// the arguments are not usable.
std::optional<std::string> ReadOptions(const std::vector<std::string>& args, const TOptionTable& options,
                                       std::vector<std::string>& positional, const TFlagTable& flags = {});

// ---- the shape of a sub-command ----

// The options and flags that fill a sub-command's argument record.
struct TOptions {
  TOptionTable values;
  TFlagTable flags;
};

// A sub-command's command line in one record: its options, its rule for the positional
// arguments (which also checks what the options need of each other), and what runs
// with the arguments read. RunShaped reads every sub-command the same way: a refusal
// says why and shows the usage on standard error (or goes to `refuse` when given) with
// kExitRefused, and nothing runs.
template <class TArgs>
struct TCommandShape {
  const char* usage;
  TOptions (*options)(TArgs& args);
  // Takes the positional arguments, in order; why the arguments are not usable, or nullopt.
  std::optional<std::string> (*positional)(TArgs& args, std::vector<std::string>& positional);
  int (*run)(TArgs& args);
  int (*refuse)(const std::string& why) = nullptr;
};

template <class TArgs>
int RunShaped(const TCommandShape<TArgs>& shape, const std::vector<std::string>& arguments) {
  TArgs args;
  const TOptions options = shape.options(args);
  std::vector<std::string> positional;
  auto refused = ReadOptions(arguments, options.values, positional, options.flags);
  if (!refused) refused = shape.positional(args, positional);
  if (refused) return shape.refuse ? shape.refuse(*refused) : UsageError(*refused, shape.usage);
  return shape.run(args);
}

// The outputs of a sub-command that may go to standard output ("-"), each as its option
// and its target: at most one of them may. Why not, or nullopt.
std::optional<std::string> StandardOutputClash(const std::vector<std::pair<std::string, std::string>>& outputs);

// A positional rule for sub-commands that take none: "unexpected argument X".
std::optional<std::string> NoPositional(const std::vector<std::string>& positional);

// The desktop program reads a missing terminal file as empty; a file named on the
// command line that does not exist is a mistake. Says so on standard error ("Unable to
// read FILE: No such file or directory") and gives kExitFileFailed; nullopt when the
// file exists (what else keeps it from being read, its reader says).
std::optional<int> RequireTerminalFile(const std::string& path);

// Bytes as one printable line: control bytes are written as x'HH'.
using model::Printable;

// The two status words decoded by the fixed-answer records of the file, read as the
// terminal window reads them: "status fiscal=HHHH printer=HHHH", then one
// "panel fiscal|printer N color=XXXXXXXX <text>" line per panel that a record matched.
// Throws TConvertError for a record the window could not read; nothing is printed then.
void PrintDecodedStatus(const model::TIniReader& file, std::uint16_t fiscal, std::uint16_t printer);

// ---- the user's settings (the desktop program's store), for the port map ----

struct TUserPorts {
  platform::TPortMap ports;
  int hostPort = 0;  // TCommPort ordinal
  int hostBaud = host::br9600;
  int dgiPort = 1;   // TFCommPort ordinal
  int dgiTimeOut = 1000;
  bool frameEnd = false;  // reads end at the end of a complete frame
};

// The desktop program's port settings and port map (Com1 ... Com16, USB to device
// paths); the first-run values for whatever the store lacks or cannot be read.
TUserPorts ReadUserPorts();

// A port as the user names it: "Com3" and "USB" through the user's port map; anything
// else is a device path or an address the port layer reads.
struct TResolvedPort {
  std::string device;
  bool usb = false;     // a USB printer node
  bool mapped = false;  // a name of the port map (Com1 ... Com16, USB)
};
TResolvedPort ResolvePortName(const std::string& given, const TUserPorts& user);

// ---- event lines ----

// Prints each event of the exchange as one line, in order, while the returned
// subscription is kept. The host port's: "write <hex>", "ack", "nack", "busy",
// "read <hex>", "final printer=HHHH fiscal=HHHH return=HHHH" followed by "field N <hex>"
// per extra field, "error <name>". The DGI port's: "write <hex>", "ack", "nack",
// "read <hex>", "answer final|intermediate <hex>", "error <name>". After an error,
// standard error says why: the line was closed, the printer kept silent, the answer
// was too long, or the command could not be written in time.
[[nodiscard]] platform::TConnection PrintExchangeEvents(exchange::TExchange& exchange);

// Runs the loop until the exchange is over; when its deadline ended it, prints
// kDeadlineLine. The exit status: kExitOk when it was answered, else kExitErrorEvent.
int RunExchange(platform::TQueueLoop& loop, exchange::TExchange& exchange);

// Opens `device` as the DGI port, sends `data` and prints every event until the
// exchange is over: after an error, a plain ACK, or a final answer and our ACK for
// it (with time-out 0 a silent printer is waited for until the deadline). When
// deadlineMs (0: none) pass first, the exchange is purged and "error deadline" printed.
// The exit status: kExitOk, kExitErrorEvent, or kExitRefused with the reason on
// standard error when the port cannot be opened or the command is refused. `capture`
// hears the bytes of the line (nullptr: nobody).
int RunDgiCommand(const std::string& device, int timeOutMs, int deadlineMs, const std::string& data,
                  bool frameEnd = false, platform::TLineListener* capture = nullptr);

}  // namespace quorvel::cli

// QUORVEL_CLI_SHAPED(send, kShape, kHelp): registers a sub-command that RunShaped reads.
#define QUORVEL_CLI_SHAPED(name, shape, ...)                                     \
  static int quorvel_cli_run_##name(const std::vector<std::string>& arguments) { \
    return ::quorvel::cli::RunShaped(shape, arguments);                          \
  }                                                                              \
  QUORVEL_CLI_COMMAND(name, (shape).usage, quorvel_cli_run_##name __VA_OPT__(, ) __VA_ARGS__)
