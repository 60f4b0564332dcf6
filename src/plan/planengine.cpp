// SPDX-License-Identifier: MIT
#include "plan/planengine.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_set>
#include <type_traits>

#include "dgi/fpauxcontrol.h"
#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/errors.h"
#include "model/extinifile.h"
#include "model/sendtext.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"
#include "platform/portmap.h"
#include "platform/queueloop.h"
#include "platform/serialport.h"
#include "plan/expectations.h"
#include "plan/sha256.h"
#include "plan/variables.h"

namespace quorvel::plan {
namespace {

using TClock = std::chrono::steady_clock;

constexpr char kAckByte = 0x06;
constexpr char kNakByte = 0x15;
constexpr char kBusyByte = 0x12;

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp = text;
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");  // +0100 -> +01:00
  return stamp;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// One repetition or foreach row of a step.
struct TInstance {
  const TStep* step = nullptr;
  TStepPhase phase = TStepPhase::Steps;
  int i = 0;                                        // repetition from 1; 0: none
  const std::map<std::string, std::string>* row = nullptr;
  int rowNumber = 0;
};

std::vector<TInstance> Instances(const std::vector<TStep>& steps, TStepPhase phase) {
  std::vector<TInstance> instances;
  for (const TStep& step : steps) {
    if (step.repeat > 0) {
      for (int i = 1; i <= step.repeat; ++i) instances.push_back({&step, phase, i, nullptr, 0});
    } else if (step.foreach) {
      for (std::size_t r = 0; r < step.rows.size(); ++r)
        instances.push_back({&step, phase, 0, &step.rows[r], static_cast<int>(r + 1)});
    } else {
      instances.push_back({&step, phase, 0, nullptr, 0});
    }
  }
  return instances;
}

// A command as the engine sends it: its form once, then a copy per step.
struct TLoadedCommand {
  std::string path;
  model::TCommandForm form;
  bool dgi = false;
  std::string problem;  // why it cannot be sent
};

// What one attempt of a step saw.
struct TAttempt {
  TExchangeTiming timing;
  std::vector<TFrameRecord> frames;
  TDecodedAnswer answer;
  std::optional<TErrorKind> error;
  std::string errorName;
  bool lineClosed = false;
  bool ended = false;
  bool cancelled = false;
};

}  // namespace

struct TPlanEngine::TImpl {
  TImpl(const TPlan& plan, const model::TIniMemory& terminal)
      : plan_(plan), file_(terminal), host_(loop_), dgi_(loop_) {
    wake_ = loop_.CreateSink([](const platform::TNotification&) {});  // only wakes the loop
    general_ = model::ReadGeneral(model::TIniFile(plan.terminalPath));
    for (const auto& list : {Instances(plan.setup, TStepPhase::Setup), Instances(plan.steps, TStepPhase::Steps),
                             Instances(plan.teardown, TStepPhase::Teardown)})
      instances_.insert(instances_.end(), list.begin(), list.end());
    WireHostEvents();
    WireDgiEvents();
  }

  ~TImpl() {
    host_.ClosePort();
    dgi_.ClosePort();
  }

  void Cancel() {
    cancelLevel_.fetch_add(1);
    wake_->Post({0x400, 0, 0, 0});
  }

  TSuiteResult Run(const TEngineOptions& options) {
    options_ = options;
    detailLimit_ = instances_.size() <= options.fullDetailSteps ? instances_.size() : options.longSuiteDetail;
    passedWithDetail_ = 0;
    started_ = TClock::now();
    suite_ = {};
    suite_.planName = plan_.name;
    suite_.planPath = plan_.path;
    suite_.port = options.portName.empty() ? options.port : options.portName;
    suite_.terminalPath = plan_.terminalPath;
    suite_.terminalSha256 = FileSha256Hex(plan_.terminalPath).value_or("");
    suite_.timestamp = LocalTimestamp();
    suite_.hostname = HostName();
    suite_.steps.reserve(instances_.size());
    for (const TInstance& instance : instances_) RunInstance(instance);
    host_.ClosePort();
    dgi_.ClosePort();
    suite_.durationMs = Now();
    suite_.interrupted = cancelLevel_.load() > 0;
    return std::move(suite_);
  }

  // ---- time and cancelling ----

  double Now() const { return std::chrono::duration<double, std::milli>(TClock::now() - started_).count(); }

  // Whether Cancel has ended the work of this phase.
  bool Cancelled(TStepPhase phase) const {
    return cancelLevel_.load() >= (phase == TStepPhase::Teardown ? 2 : 1);
  }

  // Waits (running the loop) until ms pass or the phase is cancelled; false when cancelled.
  bool Wait(double ms, TStepPhase phase) {
    if (ms <= 0) return !Cancelled(phase);
    const auto until = TClock::now() + std::chrono::microseconds(static_cast<long long>(ms * 1000));
    while (!Cancelled(phase)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now());
      if (left.count() <= 0) return true;
      loop_.RunUntil([&] { return Cancelled(phase); }, left);
    }
    return false;
  }

  // ---- one step ----

  std::optional<std::string> Lookup(const TInstance& instance, const std::string& name) const {
    if (instance.row)
      if (const auto found = instance.row->find(name); found != instance.row->end()) return found->second;
    if (instance.i > 0 && name == "i") return std::to_string(instance.i);
    if (const auto found = captures_.find(name); found != captures_.end()) return found->second;
    if (const auto found = plan_.variables.find(name); found != plan_.variables.end()) return found->second.text;
    return std::nullopt;
  }

  std::string StepName(const TInstance& instance, const TVariableLookup& variables) {
    const TStep& step = *instance.step;
    std::string name = step.send.text;
    if (step.name) {
      const TExpansion expansion = ExpandVariables(step.name->text, variables);
      name = expansion.problem.empty() ? expansion.text : step.name->text;
    }
    if (instance.i > 0) name += " [i=" + std::to_string(instance.i) + "]";
    if (instance.row) name += " [row=" + std::to_string(instance.rowNumber) + "]";
    // Names are unique within a suite: CI systems keep only the first of equal names.
    if (TakeName(name)) return name;
    for (int n = 2;; ++n)
      if (const std::string numbered = name + " (" + std::to_string(n) + ")"; TakeName(numbered)) return numbered;
  }

  // False when a step of the suite has the name already. Only the names' 64-bit hashes
  // are kept (a long plan's names would cost more than its results); two names of equal
  // hash are too unlikely to matter.
  bool TakeName(const std::string& name) { return usedNames_.insert(std::hash<std::string>{}(name)).second;
  }

  // Why the step is not run, or nullopt to run it.
  std::optional<std::string> SkipReason(const TInstance& instance) const {
    if (!portError_.empty()) return portError_;
    if (Cancelled(instance.phase)) return std::string("interrupted");
    if (instance.phase != TStepPhase::Teardown && stopped_) return std::string("an earlier step failed");
    return std::nullopt;
  }

  void RunInstance(const TInstance& instance) {
    const TVariableLookup variables = [this, &instance](const std::string& name) { return Lookup(instance, name); };
    TStepResult result;
    result.name = StepName(instance, variables);
    result.command = instance.step->send.text;
    result.phase = instance.phase;
    result.startMs = Now();
    result.attempts = 0;
    if (auto reason = SkipReason(instance)) {
      Finish(result, TStepOutcome::Skipped, *reason);
    } else if (instance.step->skip) {
      const TExpansion why = ExpandVariables(*instance.step->skip, variables);
      Finish(result, TStepOutcome::Skipped, why.problem.empty() ? why.text : *instance.step->skip);
    } else {
      Execute(instance, variables, result);
    }
  }

  void Finish(TStepResult& result, TStepOutcome outcome, std::string message) {
    result.outcome = outcome;
    result.message = std::move(message);
    result.durationMs = Now() - result.startMs;
    if (outcome == TStepOutcome::Failed && result.phase != TStepPhase::Teardown) stopped_ = !options_.keepGoing;
    if (outcome == TStepOutcome::Passed && ++passedWithDetail_ > detailLimit_) {
      result.frames = {};
      result.answer = {};
      result.exchanges.shrink_to_fit();
    }
    suite_.steps.push_back(std::move(result));
    if (options_.stepDone)
      options_.stepDone(suite_.steps.back(), static_cast<int>(suite_.steps.size()), static_cast<int>(instances_.size()));
  }

  const TLoadedCommand& Command(const std::string& path) {
    if (const auto found = commands_.find(path); found != commands_.end()) return found->second;
    TLoadedCommand& command = commands_[path];
    command.path = path;
    const auto named = model::CommandsNamed(file_, path);
    if (named.size() != 1) {
      command.problem = named.empty() ? "unknown command \"" + path + "\"" : "ambiguous command \"" + path + "\"";
      return command;
    }
    try {
      command.form = model::LoadCommandForm(file_, named.front().first, named.front().second);
      command.dgi = model::IsDgiCommand(command.form.definition);
      if (command.form.definition.Fields.empty()) command.problem = "command " + path + " has no command field";
    } catch (const std::exception& error) {
      command.problem = "command " + path + " cannot be read: " + error.what();
    }
    return command;
  }

  // The wire fields of the step, or why the step cannot send.
  std::optional<std::string> BuildFields(const TInstance& instance, const TLoadedCommand& command,
                                         const TVariableLookup& variables, std::vector<std::string>& wire) {
    const auto& fields = command.form.definition.Fields;
    std::vector<model::TFieldEntry> entries = command.form.entries;
    for (std::size_t i = 0; i < fields.size(); ++i)  // today and now, as a freshly built form shows them
      if (fields[i].ControlType == model::kControlDate || fields[i].ControlType == model::kControlTime)
        entries[i] = model::StartingEntry(file_, command.form.section, fields[i], i);
    const auto captions = model::CommandCaptions(fields);
    for (const auto& [key, value] : instance.step->fields) {
      const auto found = model::FindFieldByCaption(captions, key.text);
      if (!found.index) return found.problem + " in command " + command.path;
      const TExpansion text = ExpandVariables(value.text, variables);
      if (!text.problem.empty()) return "field \"" + key.text + "\": " + text.problem;
      const std::size_t index = *found.index;
      if (const auto rule =
              model::TakeFieldText(file_, command.form.section, fields[index], index, text.text, entries[index]))
        return "field \"" + model::CaptionText(fields[index].Caption) + "\" refuses \"" + text.text + "\": " + *rule;
    }
    const int repetition = instance.i > 0 ? instance.i : model::kNoRepetition;
    model::TWireFields built = model::BuildWireFields(fields, entries, general_.InputDateFormat, repetition);
    if (built.badField)
      return "field \"" + model::CaptionText(fields[*built.badField].Caption) + "\" has bad hexadecimal escapes";
    wire = std::move(built.fields);
    return std::nullopt;
  }

  void Execute(const TInstance& instance, const TVariableLookup& variables, TStepResult& result) {
    const TStep& step = *instance.step;
    const TLoadedCommand& command = Command(step.send.text);
    if (!command.problem.empty()) return Finish(result, TStepOutcome::Failed, command.problem);
    std::vector<std::string> wire;
    if (auto problem = BuildFields(instance, command, variables, wire))
      return Finish(result, TStepOutcome::Failed, *problem);
    if (!Wait(step.delayMs, instance.phase)) return Finish(result, TStepOutcome::Skipped, "interrupted");
    if (command.dgi && options_.dgiPort.empty())  // this step's mistake; the host port is fine
      return Finish(result, TStepOutcome::Failed, "no DGI port: give one with --dgi-port or \"dgi-port:\" in the plan");
    if (auto problem = command.dgi ? EnsureDgiOpen() : EnsureHostOpen()) {
      portError_ = "the port could not be opened";
      suite_.portError = *problem;
      return Finish(result, TStepOutcome::Failed, *problem);
    }
    const double deadlineMs = step.deadlineMs.value_or(plan_.deadlineMs);
    const TDescribeReturnCode describe = [this](int code) {
      return model::ReadReturnCodeDescription(file_, static_cast<unsigned>(code));
    };
    std::optional<std::string> failure;
    TAttempt attempt;
    for (int tries = 0; tries <= step.retryTimes; ++tries) {
      if (tries > 0 && !Wait(step.retryEveryMs, instance.phase)) break;
      attempt = command.dgi ? ExchangeDgi(model::DgiFrameText(wire), deadlineMs, instance.phase)
                            : ExchangeHost(wire, command, deadlineMs, instance.phase);
      result.attempts = tries + 1;
      result.exchanges.push_back(attempt.timing);
      if (attempt.cancelled) break;
      TObservedExchange observed;
      observed.answer = &attempt.answer;
      observed.error = attempt.error;
      observed.errorName = attempt.errorName;
      if (attempt.timing.answerMs) observed.answerMs = *attempt.timing.answerMs - attempt.timing.writtenMs;
      failure = FirstFailure(step.expect, observed, variables, describe);
      if (attempt.lineClosed) LoseLine(command.dgi);
      if (!failure || !portError_.empty()) break;
    }
    result.frames = std::move(attempt.frames);
    result.answer = std::move(attempt.answer);
    if (attempt.error) result.error = attempt.errorName.empty() ? ErrorKindName(*attempt.error) : attempt.errorName;
    if (attempt.cancelled) return Finish(result, TStepOutcome::Skipped, "interrupted");
    if (failure) return Finish(result, TStepOutcome::Failed, *failure);
    if (auto problem = TakeCaptures(step, result.answer)) return Finish(result, TStepOutcome::Failed, *problem);
    if (result.attempts > 1)
      return Finish(result, TStepOutcome::Flaky, "passed at try " + std::to_string(result.attempts));
    Finish(result, TStepOutcome::Passed, {});
  }

  std::optional<std::string> TakeCaptures(const TStep& step, const TDecodedAnswer& answer) {
    for (const TCapture& capture : step.captures) {
      const std::string& source = capture.source.text;
      if (source == "return code") captures_[capture.name] = std::to_string(answer.returnCode);
      else if (source == "fiscal word") captures_[capture.name] = model::Hex4(answer.fiscalWord);
      else if (source == "printer word") captures_[capture.name] = model::Hex4(answer.printerWord);
      else {
        std::string problem;
        const auto value = AnswerValueOf(answer, source, problem);
        if (!value)
          return "capture " + capture.name + ": " + (problem.empty() ? "no value \"" + source + "\" in the answer" : problem);
        captures_[capture.name] = *value;
      }
    }
    return std::nullopt;
  }

  // ---- ports ----

  std::optional<std::string> OpenRefusal(const std::string& device, int systemError, const std::string& name) const {
    if (systemError == 0) return "cannot open " + device + ": " + name;
    return "cannot open " + device + ": " + platform::OpenFailureText(systemError, device);
  }

  std::optional<std::string> EnsureHostOpen() {
    if (host_.State() != host::EFP_S_Close) return std::nullopt;
    if (options_.port.empty()) return std::string("no host port: give one with --port or \"port:\" in the plan");
    platform::TPortMap ports;
    (options_.usb ? ports.usb : ports.com[0]) = options_.port;
    host_.SetPortMap(ports);
    host_.SetCommPort(options_.usb ? host::USB : host::Com1);
    host_.SetBaudRate(options_.baud.value_or(BaudOfPlan()));
    abandoned_ = false;  // a new worker: nothing of the old one's is reported
    if (!host_.OpenPort())
      return OpenRefusal(options_.port, host_.LastSystemError(), host::ErrorName(host_.LastError()));
    host_.SetProtocol(model::IsExtendedProtocol(general_.Protocol) ? host::protocol_Extended : host::protocol_Compatible);
    return std::nullopt;
  }

  host::TBaudRate BaudOfPlan() const {
    for (int baud = host::br1200; baud <= host::br115200; ++baud)
      if (plan_.baud && host::BitsPerSecond(static_cast<host::TBaudRate>(baud)) == *plan_.baud)
        return static_cast<host::TBaudRate>(baud);
    return host::br9600;
  }

  std::optional<std::string> EnsureDgiOpen() {
    if (dgi_.State() != dgi::FEFP_S_Close) return std::nullopt;
    platform::TPortMap ports;
    ports.com[0] = options_.dgiPort;
    dgi_.SetPortMap(ports);
    dgi_.SetCommPort(dgi::FCom1);
    dgi_.SetTimeOut(options_.dgiTimeOutMs);
    if (!dgi_.OpenPort())
      return OpenRefusal(options_.dgiPort, dgi_.LastSystemError(), dgi::ErrorName(dgi_.LastError()));
    return std::nullopt;
  }

  // After a hang-up: the line is opened again once (an adapter may be back at once);
  // when it is not there, the steps that follow are skipped.
  void LoseLine(bool dgi) {
    if (dgi)
      dgi_.ClosePort();
    else
      host_.ClosePort();
    const auto reopened = dgi ? EnsureDgiOpen() : EnsureHostOpen();
    if (!reopened) return;
    portError_ = "the port was lost";
    suite_.portError = "the line was closed: " + *reopened;
  }

  // ---- exchanges ----

  void Record(TFrameRecord::TDirection direction, const std::string& bytes) {
    attempt_.frames.push_back({direction, Now(), bytes});
  }

  void WireHostEvents() {
    using TDirection = TFrameRecord::TDirection;
    // After Purge the worker still reports the end of the exchange it abandoned (an
    // error event, after what it read of it); the control passes that on while the next
    // command is under way. The worker reports in order, so all of it comes before the
    // next command's frame is written.
    host_.OnWrite = [this](host::TFPHostControl&, const std::string& bytes) {
      if (bytes != std::string(1, kAckByte)) {
        abandoned_ = false;
        attempt_.timing.writtenMs = Now();
      }
      if (!abandoned_) Record(TDirection::Written, bytes);
    };
    host_.OnRead = [this](host::TFPHostControl&, const std::string& bytes) {
      if (!abandoned_) Record(TDirection::Read, bytes);
    };
    host_.OnAck = [this](host::TFPHostControl&) {
      if (abandoned_) return;
      if (!attempt_.timing.ackMs) attempt_.timing.ackMs = Now();
      Record(TDirection::Read, std::string(1, kAckByte));
    };
    host_.OnNack = [this](host::TFPHostControl&) {
      if (!abandoned_) Record(TDirection::Read, std::string(1, kNakByte));
    };
    host_.OnIntermediateAnswer = [this](host::TFPHostControl&) {
      if (abandoned_) return;
      attempt_.timing.busyMs.push_back(Now());
      Record(TDirection::Read, std::string(1, kBusyByte));
    };
    host_.OnFinalAnswer = [this](host::TFPHostControl& sender) {
      attempt_.timing.answerMs = Now();
      std::vector<std::string> values;
      for (int n = 1; n <= sender.ExtraFieldsCount(); ++n) values.push_back(sender.GetExtraField(n));
      DecodeHost(static_cast<std::uint16_t>(sender.FiscalStatus()), static_cast<std::uint16_t>(sender.PrinterStatus()),
                 static_cast<std::uint16_t>(sender.ReturnCode()), values);
      attempt_.ended = true;
    };
    host_.OnError = [this](host::TFPHostControl& sender) {
      if (abandoned_) {
        abandoned_ = false;
        return;
      }
      EndWithError(sender.LineClosed(), sender.LastError() == host::EFP_E_NackReceived,
                   host::ErrorName(sender.LastError()));
    };
  }

  // The exchange ended with a control's error event: a closed line, NAKs, or silence.
  void EndWithError(bool lineClosed, bool nak, std::string name) {
    attempt_.lineClosed = lineClosed;
    attempt_.errorName = std::move(name);
    attempt_.error = lineClosed ? TErrorKind::Closed : nak ? TErrorKind::Nak : TErrorKind::NoAnswer;
    attempt_.ended = true;
  }

  void DecodeHost(std::uint16_t fiscal, std::uint16_t printer, std::uint16_t code,
                  const std::vector<std::string>& values) {
    TDecodedAnswer& answer = attempt_.answer;
    answer.answered = true;
    answer.fiscalWord = fiscal;
    answer.printerWord = printer;
    answer.returnCode = code;
    answer.lines.push_back(model::FinalLine(printer, fiscal, code));
    try {
      const model::THostAnswer decoded =
          model::DecodeHostAnswer(file_, sectionOfExchange_, general_, fiscal, printer, code, values);
      answer.returnCodeDescription = decoded.returnCodeDescription;
      for (const auto& panel : decoded.panels)
        answer.panels.push_back({panel.word, panel.number, panel.text, static_cast<std::uint32_t>(panel.color)});
      for (const auto& value : decoded.values) answer.values.push_back({value.caption, value.value, value.type});
      answer.lines.insert(answer.lines.end(), decoded.lines.begin(), decoded.lines.end());
    } catch (const std::exception& error) {  // a record the window could not read either
      answer.lines.push_back(std::string("error ") + error.what());
    }
  }

  void WireDgiEvents() {
    using TDirection = TFrameRecord::TDirection;
    dgi_.OnWrite = [this](dgi::TFPAuxControl&, const std::string& bytes) {
      if (bytes == std::string(1, kAckByte)) {
        dgiAckToWrite_ = false;
      } else {
        attempt_.timing.writtenMs = Now();
      }
      Record(TDirection::Written, bytes);
    };
    dgi_.OnRead = [this](dgi::TFPAuxControl&, const std::string& bytes) { Record(TDirection::Read, bytes); };
    dgi_.OnAck = [this](dgi::TFPAuxControl&) {
      if (!attempt_.timing.ackMs) attempt_.timing.ackMs = Now();
      Record(TDirection::Read, std::string(1, kAckByte));
      attempt_.answer.answered = true;
      attempt_.ended = true;
    };
    dgi_.OnNack = [this](dgi::TFPAuxControl&) { Record(TDirection::Read, std::string(1, kNakByte)); };
    dgi_.OnAnswer = [this](dgi::TFPAuxControl& sender, bool isFinal) {
      TDecodedAnswer& answer = attempt_.answer;
      answer.dgiFrames.push_back(sender.Answer());
      answer.lines.push_back(model::WithHex(isFinal ? "answer final" : "answer intermediate", sender.Answer()));
      if (!isFinal) return;
      attempt_.timing.answerMs = Now();
      answer.answered = true;
      attempt_.ended = true;
      dgiAckToWrite_ = true;
    };
    dgi_.OnError = [this](dgi::TFPAuxControl& sender) {
      EndWithError(sender.LineClosed(), sender.LastError() == dgi::FEFP_E_NackReceived,
                   dgi::ErrorName(sender.LastError()));
    };
  }

  // Runs the loop until the exchange is over, the deadline passes (error deadline)
  // or the phase is cancelled; the last two purge the exchange under way.
  template <typename TControl>
  void AwaitEnd(TControl& control, const std::function<bool()>& over, double deadlineMs, TStepPhase phase) {
    const auto done = [&] { return over() || Cancelled(phase); };
    if (deadlineMs > 0) {
      const auto until = TClock::now() + std::chrono::microseconds(static_cast<long long>(deadlineMs * 1000));
      while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now());
        if (left.count() <= 0) break;
        loop_.RunUntil(done, left);
      }
    } else {
      while (!loop_.RunUntil(done, std::chrono::hours(1))) {
      }
    }
    if (over()) return;
    control.Purge();
    abandoned_ = std::is_same_v<TControl, host::TFPHostControl>;
    if (Cancelled(phase)) {
      attempt_.cancelled = true;
    } else if (!attempt_.ended) {  // an answer whose ACK was still to be written stays an answer
      attempt_.error = TErrorKind::Deadline;
      attempt_.errorName = "deadline";
    }
  }

  TAttempt ExchangeHost(const std::vector<std::string>& wire, const TLoadedCommand& command, double deadlineMs,
                        TStepPhase phase) {
    attempt_ = {};
    sectionOfExchange_ = command.form.section;
    attempt_.timing.sentMs = Now();
    for (const std::string& field : wire) {
      if (!host_.AddDataField(field)) {  // a control byte under the compatibility protocol
        attempt_.error = TErrorKind::NoAnswer;
        attempt_.errorName = host::ErrorName(host_.LastError());
        host_.Purge();
        attempt_.timing.endMs = Now();
        return std::move(attempt_);
      }
    }
    if (!host_.SendCommand()) {
      attempt_.error = TErrorKind::NoAnswer;
      attempt_.errorName = host::ErrorName(host_.LastError());
      host_.Purge();
    } else {
      AwaitEnd(host_, [this] { return attempt_.ended && host_.State() != host::EFP_S_Busy; }, deadlineMs, phase);
    }
    attempt_.timing.endMs = Now();
    return std::move(attempt_);
  }

  TAttempt ExchangeDgi(const std::string& data, double deadlineMs, TStepPhase phase) {
    attempt_ = {};
    attempt_.answer.dgi = true;
    dgiAckToWrite_ = false;
    attempt_.timing.sentMs = Now();
    if (!dgi_.SendData(data)) {
      attempt_.error = TErrorKind::NoAnswer;
      attempt_.errorName = dgi::ErrorName(dgi_.LastError());
    } else {
      AwaitEnd(dgi_, [this] { return attempt_.ended && !dgiAckToWrite_; }, deadlineMs, phase);
    }
    attempt_.timing.endMs = Now();
    return std::move(attempt_);
  }

  const TPlan& plan_;
  const model::TIniMemory& file_;
  model::TGeneralSettings general_;
  platform::TQueueLoop loop_;
  std::unique_ptr<platform::TMessageSink> wake_;
  host::TFPHostControl host_;
  dgi::TFPAuxControl dgi_;
  std::vector<TInstance> instances_;
  std::map<std::string, TLoadedCommand> commands_;
  std::map<std::string, std::string> captures_;
  std::unordered_set<std::size_t> usedNames_;
  std::atomic<int> cancelLevel_{0};
  TEngineOptions options_;
  TClock::time_point started_;
  TSuiteResult suite_;
  TAttempt attempt_;
  std::string sectionOfExchange_;
  bool dgiAckToWrite_ = false;
  bool abandoned_ = false;  // the host exchange under way was purged; its end is still to come
  bool stopped_ = false;
  std::string portError_;  // the reason for skipping every step that follows
  std::size_t passedWithDetail_ = 0;
  std::size_t detailLimit_ = 0;  // passed steps that keep their frames and answer
};

TPlanEngine::TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal)
    : impl_(std::make_unique<TImpl>(plan, terminal)) {}

TPlanEngine::~TPlanEngine() = default;

int TPlanEngine::StepCount() const { return static_cast<int>(impl_->instances_.size()); }

TSuiteResult TPlanEngine::Run(const TEngineOptions& options) { return impl_->Run(options); }

void TPlanEngine::Cancel() { impl_->Cancel(); }

}  // namespace quorvel::plan
