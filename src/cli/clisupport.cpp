// SPDX-License-Identifier: MIT
#include "cli/clisupport.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "model/answerdecode.h"
#include "model/errors.h"
#include "model/latin1.h"
#include "model/settingsrecord.h"
#include "model/settingsstore.h"
#include "model/textnumbers.h"
#include "platform/queueloop.h"
#include "platform/serialport.h"

namespace quorvel::cli {
namespace {


// Why an exchange ended without an answer, on standard error; a rejected frame has
// said so already ("nack"), and an error of the control's own has only its name.
void SayWhy(const exchange::TExchangeResult& result) {
  const exchange::TEndReason why = exchange::WhyFailed(result);
  if (why == exchange::TEndReason::Nak || why == exchange::TEndReason::OtherError) return;
  std::fprintf(stderr, "quorvel-cli: %s\n", exchange::ReasonText(why, result).c_str());
}

}  // namespace

// fwrite writes exactly line.size() bytes, so a line holding a NUL byte goes out whole; the text
// stays in stdio's buffer until a later flush or the end of the program.
void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// The flush hands each line over at once, so a script reading the pipe sees every event line as it
// happens rather than at exit.
void PrintLine(const std::string& line) {
  WriteLine(line);
  std::fflush(stdout);
}

platform::TPortMap FirstComPortMap(const std::string& device) {
  platform::TPortMap ports;
  ports.com[0] = device;
  return ports;
}

void AimHostControl(host::TFPHostControl& control, const std::string& device, bool usb, bool frameEnd) {
  control.SetFrameEnd(frameEnd);
  platform::TPortMap ports;
  (usb ? ports.usb : ports.com[0]) = device;
  control.SetPortMap(ports);
  control.SetCommPort(usb ? host::USB : host::Com1);
}

// A plain substring search anywhere in the path: "/dev/usb/lp0" matches, and so does any path with
// "/usb/lp" further in.
bool IsUsbPrinterPath(const std::string& device) { return device.find("/usb/lp") != std::string::npos; }

// Walks the enum's ordinals from br1200 to br115200 and compares the text with each speed in
// decimal, so only an exact match counts: "9600" gives br9600, while " 9600" or "9600bps" give
// nullopt.
std::optional<host::TBaudRate> BaudFromText(const std::string& text) {
  for (int baud = host::br1200; baud <= host::br115200; ++baud)
    if (text == std::to_string(host::BitsPerSecond(static_cast<host::TBaudRate>(baud))))
      return static_cast<host::TBaudRate>(baud);
  return std::nullopt;
}

void PrintDecodedStatus(const model::TIniReader& file, std::uint16_t fiscal, std::uint16_t printer) {
  // All lines are built before the first is written, so a record that throws while decoding leaves
  // nothing printed.
  const auto lines = model::StatusLines(fiscal, printer, model::DecodeStatusPanels(file, fiscal, printer));
  for (const std::string& line : lines) WriteLine(line);
}

TUserPorts ReadUserPorts() {
  // The desktop program's store, by its rules: a value out of range takes its
  // first-run value for both.
  model::TSettingsRecord record;
  // Read's result is not checked: whatever the record holds afterwards is used as it stands.
  model::TUserSettingsStore(model::UserSettingsPath()).Read(record);
  TUserPorts user;
  user.ports = record.ports;
  user.hostPort = record.HComm;
  user.hostBaud = record.HBaud;
  user.dgiPort = record.DComm;
  // DTimeOut is unsigned 32-bit; the clamp keeps a stored 4294967295 from turning negative, giving
  // 2147483647 instead.
  user.dgiTimeOut = static_cast<int>(std::min<std::uint32_t>(record.DTimeOut, std::numeric_limits<int>::max()));
  user.frameEnd = record.FrameEnd;
  return user;
}

int Refuse(const std::string& why) {
  // The text goes out as given, without the "quorvel-cli:" prefix other messages carry.
  std::fprintf(stderr, "%s\n", why.c_str());
  return kExitRefused;
}

std::string OpenRefusal(const platform::TOpenFailure& failure, const std::string& errorName) {
  return failure.text.empty() ? errorName : failure.text;
}

int UsageError(const std::string& why, const char* usage) {
  // An empty why prints only the usage line; Refuse's return value is the same kExitRefused
  // returned below.
  if (!why.empty()) Refuse(why);
  std::fprintf(stderr, "usage: quorvel-cli %s\n", usage);
  return kExitRefused;
}

namespace {

// The character set the user's locale names for its texts ("UTF-8", "ISO-8859-1", ...).
std::string LocaleCodeset() {
  // An empty name reads the locale from the environment, and a separate locale object leaves the
  // program's global locale untouched.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return "UTF-8";  // an unknown LANG: the system's default
  // The codeset text belongs to the locale object, so it is copied into the string before
  // freelocale releases it.
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

}  // namespace

std::optional<std::string> LocaleTextAsUtf8(const std::string& text, std::string& problem) {
  // Worked out once, on the first call, and kept for the rest of the process.
  static const std::string codeset = LocaleCodeset();
  // ANSI_X3.4-1968 is the ASCII name, and ASCII text is already UTF-8, so the bytes pass through
  // unchanged, as they do for an empty codeset.
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return text;
  if (codeset == "ISO-8859-1") return model::Utf8FromLatin1(text);
  const iconv_t convert = iconv_open("UTF-8", codeset.c_str());
  // iconv_open reports failure as (iconv_t)-1, not as a null handle.
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    problem = "the locale's character set " + codeset + " cannot be read";
    return std::nullopt;
  }
  // iconv needs non-const char pointers, so the input is converted from a copy.
  std::string in = text;
  // Four output bytes per input byte plus four: a 10-byte text gets a 44-byte buffer, room for a
  // whole conversion in the single call below.
  std::string out(in.size() * 4 + 4, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(convert);
  // Any failure, an invalid or a cut-off sequence among them, refuses the whole text; nothing
  // partly converted is returned.
  if (done == static_cast<std::size_t>(-1)) {
    problem = "not a text in the locale's character set " + codeset;
    return std::nullopt;
  }
  // outLeft is the unused tail: of 44 bytes with 30 left, the first 14 are kept.
  out.resize(out.size() - outLeft);
  return out;
}

std::optional<std::string> LocaleTextAsLatin1(const std::string& text, std::string& problem) {
  const std::optional<std::string> utf8 = LocaleTextAsUtf8(text, problem);
  // problem was already set by the UTF-8 step.
  if (!utf8) return std::nullopt;
  model::TLatin1Text latin1 = model::Latin1FromUtf8(*utf8);
  if (!latin1.Ok()) {
    problem = latin1.problem;
    return std::nullopt;
  }
  return std::move(latin1.bytes);
}

TTakeOption StoreText(std::string& target) {
  // The lambda keeps a reference to target, which must outlive the option table; a second use of
  // the option overwrites the first.
  return [&target](const std::string& value) -> std::optional<std::string> {
    target = value;
    return std::nullopt;
  };
}

TTakeOption StoreBaud(std::optional<host::TBaudRate>& target) {
  return [&target](const std::string& value) -> std::optional<std::string> {
    // A refused speed also clears a value an earlier --baud had stored.
    target = BaudFromText(value);
    if (!target) return "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
    return std::nullopt;
  };
}

TTakeOption StoreDeadline(int& target) {
  return [&target](const std::string& value) -> std::optional<std::string> {
    const auto ms = model::ParseDecimalInt32(value);
    // Both "-5" and "+5" are refused; "0" is accepted and means no deadline.
    if (!ms || *ms < 0 || value.front() == '+') return "--deadline takes milliseconds (0 = none): " + value;
    target = *ms;
    return std::nullopt;
  };
}

std::optional<std::string> ReadOptions(const std::vector<std::string>& args, const TOptionTable& options,
                                       std::vector<std::string>& positional, const TFlagTable& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto option = options.find(arg);
    const auto flag = flags.find(arg);
    // Flags are looked up first, so a name in both tables acts as a flag and takes no value.
    if (flag != flags.end()) {
      *flag->second = true;
    } else if (option != options.end() && i + 1 < args.size()) {
      // ++i consumes the value whatever it looks like: "--device --baud" stores "--baud" as the
      // device.
      if (auto refused = option->second(args[++i])) return refused;
    } else if (arg == "--") {
      // Everything after "--" is positional, even words that look like options.
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg.compare(0, 2, "--") == 0) {
      return "unknown option or missing value: " + arg;
    } else {
      positional.push_back(arg);
    }
  }
  return std::nullopt;
}

std::optional<std::string> StandardOutputClash(const std::vector<std::pair<std::string, std::string>>& outputs) {
  std::vector<std::string> wanting;
  for (const auto& [option, target] : outputs)
    if (target == "-") wanting.push_back(option);
  if (wanting.size() < 2) return std::nullopt;
  std::string names;
  for (std::size_t i = 0; i < wanting.size(); ++i)
    names += (i == 0 ? "" : i + 1 == wanting.size() ? " and " : ", ") + wanting[i];
  return "only one of " + names + " can go to standard output (-)";
}

std::optional<std::string> NoPositional(const std::vector<std::string>& positional) {
  if (positional.empty()) return std::nullopt;
  return "unexpected argument " + positional.front();
}

std::optional<int> RequireTerminalFile(const std::string& path) {
  struct stat info {};
  // Only existence is checked; errno from the failed stat gives the reason text, for instance the
  // one for a missing file.
  if (::stat(path.c_str(), &info) == 0) return std::nullopt;
  std::fprintf(stderr, "%s\n", model::TIniError::UnableToRead(path, std::strerror(errno)).what());
  return kExitFileFailed;
}

platform::TConnection PrintExchangeEvents(exchange::TExchange& exchange) {
  using TKind = exchange::TExchangeEvent::TKind;
  // The lambda holds exchange by reference, so the exchange must outlive the returned connection;
  // Result() is read anew at each event.
  return exchange.OnEvent.Connect([&exchange](const exchange::TExchangeEvent& event) {
    const exchange::TExchangeResult& result = exchange.Result();
    switch (event.kind) {
      case TKind::Write: return PrintLine(WithHex("write", event.bytes));
      case TKind::Read: return PrintLine(WithHex("read", event.bytes));
      case TKind::Ack: return PrintLine("ack");
      case TKind::Nack: return PrintLine("nack");
      case TKind::Busy: {
        // The reports past those kept are counted: one line says so, once.
        const std::size_t count = result.timing.busyCount;
        // With K as kBusyTimesKept, each event while the total is at most K prints "busy".
        if (count <= exchange::kBusyTimesKept) return PrintLine("busy");
        // Only the event that carries the total past K sees a total at most K before its own
        // reports, so the notice appears exactly once and later busy events print nothing.
        if (count - event.count <= exchange::kBusyTimesKept)
          PrintLine("busy reports go on: counted, no longer shown");
        return;
      }
      case TKind::Answer:
        // A DGI answer is shown as raw bytes marked final or intermediate; a host answer is
        // decoded into the final line plus one line per extra field, numbered from 1.
        if (exchange.Dgi()) return PrintLine(WithHex(event.final ? "answer final" : "answer intermediate", event.bytes));
        PrintLine(model::FinalLine(result.printerWord, result.fiscalWord, result.returnCode));
        for (std::size_t n = 0; n < result.fields.size(); ++n)
          PrintLine(WithHex("field " + std::to_string(n + 1), result.fields[n]));
        return;
      case TKind::Error:
        PrintLine("error " + result.errorName);
        // The error name goes to standard output first; SayWhy then adds the reason on standard
        // error.
        return SayWhy(result);
    }
  });
}

int RunExchange(platform::TQueueLoop& loop, exchange::TExchange& exchange) {
  // The hour is only a slice: a call that ends before the exchange is over is simply repeated, so
  // only the exchange itself, through its deadline, ends the wait.
  while (!loop.RunUntil([&exchange] { return exchange.Over(); }, std::chrono::hours(1))) {
  }
  if (exchange.Result().end == exchange::TExchangeEnd::Deadline) PrintLine(kDeadlineLine);
  return exchange.Result().Answered() ? kExitOk : kExitErrorEvent;
}

int RunDgiCommand(const std::string& device, int timeOutMs, int deadlineMs, const std::string& data, bool frameEnd,
                  platform::TLineListener* capture) {
  platform::TQueueLoop loop;
  dgi::TFPAuxControl control(loop);
  control.SetFrameEnd(frameEnd);
  control.SetLineListener(capture);
  control.SetPortMap(FirstComPortMap(device));
  control.SetCommPort(dgi::FCom1);
  control.SetTimeOut(timeOutMs);
  control.SetOpenLimitMs(deadlineMs);
  // The deadline also bounds how long opening the port may take.
  if (!control.OpenPort()) return Refuse(OpenRefusal(control.LastOpenFailure(), dgi::ErrorName(control.LastError())));
  exchange::TExchange exchange(loop, control, data, {.deadlineMs = static_cast<double>(deadlineMs)});
  // The subscription lives until the function returns, so every event up to the end of the
  // exchange is printed.
  const platform::TConnection printed = PrintExchangeEvents(exchange);
  exchange.Start({});
  // Start can end the exchange at once; a refused command is reported before the loop is ever run.
  if (exchange.Result().end == exchange::TExchangeEnd::Refused) return Refuse(exchange.Result().errorName);
  const int status = RunExchange(loop, exchange);
  // The status is taken before the port is closed.
  control.ClosePort();
  return status;
}

TResolvedPort ResolvePortName(const std::string& given, const TUserPorts& user) {
  // "USB" resolves to the map's USB path and is flagged both USB and mapped.
  if (model::SameIniName(given, "USB")) return {user.ports.UsbPath(), true, true};
  if (given.size() > 3 && model::SameIniName(given.substr(0, 3), "Com")) {
    const auto number = model::ParseDecimalInt32(given.substr(3));
    // Com1 to Com16 map to slots 0 to 15, so "Com3" gives ComPath(2); "Com0", "Com17" and "Com+3"
    // fall through to be read as device paths, as does a bare "Com".
    if (number && *number >= 1 && *number <= platform::TPortMap::kComCount && given[3] != '+')
      return {user.ports.ComPath(*number - 1), false, true};
  }
  // Any other name is passed on as given, flagged USB only when its path looks like a USB printer
  // node.
  return {given, IsUsbPrinterPath(given), false};
}

}  // namespace quorvel::cli
