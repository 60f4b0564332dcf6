// SPDX-License-Identifier: MIT
#include "cli/clisupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "model/answerdecode.h"
#include "model/settingsrecord.h"
#include "model/settingsstore.h"
#include "model/textnumbers.h"
#include "platform/queueloop.h"
#include "platform/serialport.h"

namespace quorvel::cli {
namespace {

// Runs a hook the caller may have left empty.
template <typename THook, typename... TArgs>
void Notify(const THook& hook, TArgs&&... args) {
  if (hook) hook(std::forward<TArgs>(args)...);
}


// Why an exchange ended without an answer, for standard error; empty for a rejected frame.
const char* EndWithoutAnswer(bool lineClosed, bool readError, bool writeError) {
  if (lineClosed) return "the line was closed";
  if (readError) return "no answer from the printer";
  if (writeError) return "the command could not be written in time";
  return "";
}

void SayWhy(const char* why) {
  if (*why) std::fprintf(stderr, "quorvel-cli: %s\n", why);
}

}  // namespace

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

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

bool IsUsbPrinterPath(const std::string& device) { return device.find("/usb/lp") != std::string::npos; }

std::optional<host::TBaudRate> BaudFromText(const std::string& text) {
  for (int baud = host::br1200; baud <= host::br115200; ++baud)
    if (text == std::to_string(host::BitsPerSecond(static_cast<host::TBaudRate>(baud))))
      return static_cast<host::TBaudRate>(baud);
  return std::nullopt;
}

void PrintDecodedStatus(const model::TIniReader& file, std::uint16_t fiscal, std::uint16_t printer) {
  const auto lines = model::StatusLines(fiscal, printer, model::DecodeStatusPanels(file, fiscal, printer));
  for (const std::string& line : lines) WriteLine(line);
}

TUserPorts ReadUserPorts() {
  // The desktop program's store, by its rules: a value out of range takes its
  // first-run value for both.
  model::TSettingsRecord record;
  model::TUserSettingsStore(model::UserSettingsPath()).Read(record);
  TUserPorts user;
  user.ports = record.ports;
  user.hostPort = record.HComm;
  user.hostBaud = record.HBaud;
  user.dgiPort = record.DComm;
  user.dgiTimeOut = static_cast<int>(std::min<std::uint32_t>(record.DTimeOut, std::numeric_limits<int>::max()));
  user.frameEnd = record.FrameEnd;
  return user;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return kExitRefused;
}

std::string OpenRefusal(const std::string& device, int systemError, const std::string& errorName) {
  if (systemError == 0) return errorName;
  return platform::OpenRefusalText(device, systemError);
}

int UsageError(const std::string& why, const char* usage) {
  if (!why.empty()) Refuse(why);
  std::fprintf(stderr, "usage: quorvel-cli %s\n", usage);
  return kExitRefused;
}

TTakeOption StoreText(std::string& target) {
  return [&target](const std::string& value) -> std::optional<std::string> {
    target = value;
    return std::nullopt;
  };
}

TTakeOption StoreBaud(std::optional<host::TBaudRate>& target) {
  return [&target](const std::string& value) -> std::optional<std::string> {
    target = BaudFromText(value);
    if (!target) return "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
    return std::nullopt;
  };
}

TTakeOption StoreDeadline(int& target) {
  return [&target](const std::string& value) -> std::optional<std::string> {
    const auto ms = model::ParseDecimalInt32(value);
    if (!ms || *ms < 0 || value.front() == '+') return "--deadline takes milliseconds (0 = none): " + value;
    target = *ms;
    return std::nullopt;
  };
}

bool RunUntilDeadline(platform::TQueueLoop& loop, const std::function<bool()>& done, int deadlineMs) {
  if (deadlineMs > 0) return loop.RunUntil(done, std::chrono::milliseconds(deadlineMs));
  while (!loop.RunUntil(done, std::chrono::hours(1))) {
  }
  return true;
}

std::optional<std::string> ReadOptions(const std::vector<std::string>& args, const TOptionTable& options,
                                       std::vector<std::string>& positional, const TFlagTable& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto option = options.find(arg);
    const auto flag = flags.find(arg);
    if (flag != flags.end()) {
      *flag->second = true;
    } else if (option != options.end() && i + 1 < args.size()) {
      if (auto refused = option->second(args[++i])) return refused;
    } else if (arg == "--") {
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

void PrintHostEvents(host::TFPHostControl& control, THostEventHooks hooks) {
  // What the worker still reports of an exchange given up at its deadline is not
  // shown: "error deadline" was that exchange's last word.
  const auto givenUp = [](const host::TFPHostControl& sender) { return sender.AbandonedExchangeUnderWay(); };
  control.OnWrite = [givenUp](host::TFPHostControl& sender, const std::string& value) {
    if (!givenUp(sender)) PrintLine(WithHex("write", value));
  };
  control.OnRead = [givenUp](host::TFPHostControl& sender, const std::string& value) {
    if (!givenUp(sender)) PrintLine(WithHex("read", value));
  };
  control.OnAck = [givenUp](host::TFPHostControl& sender) {
    if (!givenUp(sender)) PrintLine("ack");
  };
  control.OnNack = [givenUp](host::TFPHostControl& sender) {
    if (!givenUp(sender)) PrintLine("nack");
  };
  control.OnIntermediateAnswer = [givenUp](host::TFPHostControl& sender) {
    if (!givenUp(sender)) PrintLine("busy");
  };
  control.OnFinalAnswer = [givenUp, answered = std::move(hooks.answered)](host::TFPHostControl& sender) {
    if (givenUp(sender)) return;
    PrintLine(model::FinalLine(static_cast<std::uint16_t>(sender.PrinterStatus()),
                               static_cast<std::uint16_t>(sender.FiscalStatus()),
                               static_cast<std::uint16_t>(sender.ReturnCode())));
    std::vector<std::string> fields;
    for (int n = 1; n <= sender.ExtraFieldsCount(); ++n) {
      fields.push_back(sender.GetExtraField(n));
      PrintLine(WithHex("field " + std::to_string(n), fields.back()));
    }
    Notify(answered, fields);
  };
  control.OnError = [givenUp, failed = std::move(hooks.failed)](host::TFPHostControl& sender) {
    if (givenUp(sender)) return;
    PrintLine(std::string("error ") + host::ErrorName(sender.LastError()));
    if (sender.OverlongAnswerBytes() > 0)
      SayWhy(host::OverlongAnswerText(sender.OverlongAnswerBytes(), sender.OverlongAnswerGoesOn()).c_str());
    else
      SayWhy(EndWithoutAnswer(sender.LineClosed(), sender.LastError() == host::EFP_E_ReadTimeOut,
                            sender.LastError() == host::EFP_E_WriteError));
    Notify(failed);
  };
}

void GiveUpExchange(platform::TQueueLoop& loop, host::TFPHostControl& control) {
  control.Purge();
  PrintLine(kDeadlineLine);
  // The worker lets go at once; the bound only guards against a line that does not.
  const auto bound = std::chrono::milliseconds(host::kSilenceLimitMs + 1000);
  loop.RunUntil([&control] { return !control.AbandonedExchangeUnderWay(); }, bound);
}

void PrintDgiEvents(dgi::TFPAuxControl& control, TDgiEventHooks hooks) {
  control.OnWrite = [written = std::move(hooks.written)](dgi::TFPAuxControl&, const std::string& value) {
    PrintLine(WithHex("write", value));
    Notify(written, value);
  };
  control.OnRead = [](dgi::TFPAuxControl&, const std::string& value) { PrintLine(WithHex("read", value)); };
  control.OnAck = [acknowledged = std::move(hooks.acknowledged)](dgi::TFPAuxControl&) {
    PrintLine("ack");
    Notify(acknowledged);
  };
  control.OnNack = [](dgi::TFPAuxControl&) { PrintLine("nack"); };
  control.OnAnswer = [answered = std::move(hooks.answered)](dgi::TFPAuxControl& sender, bool isFinal) {
    PrintLine(WithHex(isFinal ? "answer final" : "answer intermediate", sender.Answer()));
    if (isFinal) Notify(answered);
  };
  control.OnError = [failed = std::move(hooks.failed)](dgi::TFPAuxControl& sender) {
    PrintLine(std::string("error ") + dgi::ErrorName(sender.LastError()));
    SayWhy(EndWithoutAnswer(sender.LineClosed(), sender.LastError() == dgi::FEFP_E_ReadTimeOut,
                            sender.LastError() == dgi::FEFP_E_WriteError));
    Notify(failed);
  };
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

  bool ended = false;
  bool ackToWrite = false;  // a final answer is followed by our ACK to the printer
  int status = kExitErrorEvent;
  const auto end = [&](int exitStatus) {
    status = exitStatus;
    ended = true;
  };
  PrintDgiEvents(control, {.written =
                               [&](const std::string& bytes) {
                                 if (bytes == std::string(1, static_cast<char>(dgi::kAck))) ackToWrite = false;
                               },
                           .acknowledged = [&] { end(kExitOk); },
                           .answered =
                               [&] {
                                 end(kExitOk);
                                 ackToWrite = true;
                               },
                           .failed = [&] { end(kExitErrorEvent); }});

  if (!control.OpenPort()) return Refuse(OpenRefusal(device, control.LastSystemError(), dgi::ErrorName(control.LastError())));
  if (!control.SendData(data)) return Refuse(dgi::ErrorName(control.LastError()));
  const auto done = [&] { return ended && !ackToWrite; };
  if (!RunUntilDeadline(loop, done, deadlineMs) && !ended) {
    control.Purge();
    PrintLine(kDeadlineLine);
    status = kExitErrorEvent;
  }
  control.ClosePort();
  return status;
}

}  // namespace quorvel::cli
