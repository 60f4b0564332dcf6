// SPDX-License-Identifier: MIT
#include "plan/planengine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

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
#include "plan/stepnames.h"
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

using TInstance = TStepInstance;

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
  TImpl(const TPlan& plan, const model::TIniMemory& terminal, const TBorrowedControls* borrowed)
      : plan_(plan),
        file_(terminal),
        borrowed_(borrowed != nullptr),
        ownLoop_(borrowed ? nullptr : std::make_unique<platform::TQueueLoop>()),
        loop_(borrowed ? borrowed->loop : *ownLoop_),
        ownHost_(borrowed ? nullptr : std::make_unique<host::TFPHostControl>(loop_)),
        ownDgi_(borrowed ? nullptr : std::make_unique<dgi::TFPAuxControl>(loop_)),
        host_(borrowed ? borrowed->host : *ownHost_),
        dgi_(borrowed ? borrowed->dgi : *ownDgi_) {
    wake_ = loop_.CreateSink([this](const platform::TNotification&) {
      pokePending_ = false;
      Pump();
    });
    general_ = model::ReadGeneral(model::TIniFile(plan.terminalPath));
    instances_ = StepInstances(plan);
    names_ = StepNames(plan, instances_);
    if (!borrowed_) WireEvents();
  }

  ~TImpl() {
    if (borrowed_) {
      RestoreEvents();
      return;
    }
    host_.ClosePort();
    dgi_.ClosePort();
  }

  void Cancel() {
    cancelLevel_.fetch_add(1);
    wake_->Post({0x400, 0, 0, 0});
  }

  void Begin(const TEngineOptions& options) {
    options_ = options;
    detailLimit_ = instances_.size() <= options.fullDetailSteps ? instances_.size() : options.longSuiteDetail;
    passedWithDetail_ = 0;
    started_ = TClock::now();
    suite_ = {};
    suite_.planName = plan_.name;
    suite_.planPath = plan_.path;
    suite_.address = options.portAddress.empty() ? options.port : options.portAddress;
    suite_.port = options.portName.empty() ? suite_.address : options.portName;
    suite_.terminalPath = plan_.terminalPath;
    suite_.terminalSha256 = FileSha256Hex(plan_.terminalPath).value_or("");
    suite_.timestamp = LocalTimestamp();
    suite_.hostname = HostName();
    suite_.steps.reserve(instances_.size());
    index_ = 0;
    silentSteps_ = 0;
    printerSilent_ = false;
    finished_ = false;
    finishReported_ = false;
    stage_ = TStage::NextInstance;
  }

  // The engine's own loop, run until the plan is over.
  TSuiteResult Run(const TEngineOptions& options) {
    Begin(options);
    Pump();
    while (!finished_) {
      const auto wait = nextWakeMs_ ? std::chrono::milliseconds(static_cast<long long>(std::ceil(*nextWakeMs_)))
                                    : std::chrono::milliseconds(std::chrono::hours(1));
      pumped_ = false;
      ownLoop_->RunUntil([this] { return finished_ || pumped_; }, wait);
      if (!finished_ && !pumped_) Pump();  // the time it waited for has come
    }
    return std::move(suite_);
  }

  // A run on the borrowed loop and controls: the engine's handlers go on the controls.
  void Start(const TEngineOptions& options) {
    Begin(options);
    WireEvents();
    Poke();
  }

  // ---- time and cancelling ----

  double Now() const { return std::chrono::duration<double, std::milli>(TClock::now() - started_).count(); }

  // Whether Cancel has ended the work of this phase.
  bool Cancelled(TStepPhase phase) const {
    return cancelLevel_.load() >= (phase == TStepPhase::Teardown ? 2 : 1);
  }

  // Whole milliseconds until the time waited for (0 or less: it has come).
  long long LeftMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until_ - TClock::now()).count();
  }
  void WaitUntil(double ms) {
    until_ = TClock::now() + std::chrono::microseconds(static_cast<long long>(std::max(0.0, ms) * 1000));
  }

  // ---- the run as a sequence of stages ----

  // Asks the loop for a Pump once the event now handled is over.
  void Poke() {
    if (pokePending_) return;
    pokePending_ = true;
    wake_->Post({0x400, 0, 0, 0});
  }

  // Moves the run on as far as it can go now, then says when it must move again.
  void Pump() {
    if (pumping_ || (stage_ == TStage::Done && finishReported_)) return;
    pumping_ = true;
    while (Advance()) {
    }
    pumping_ = false;
    pumped_ = true;
    nextWakeMs_.reset();
    if (stage_ == TStage::Delay || stage_ == TStage::RetryDelay || (stage_ == TStage::Exchange && hasDeadline_))
      nextWakeMs_ = static_cast<double>(std::max(0LL, LeftMs()));
    if (finished_) {
      finishReported_ = true;
      if (borrowed_ && options_.finished) options_.finished();  // may destroy the engine: the last thing
      return;
    }
    if (borrowed_ && options_.wakeIn) options_.wakeIn(nextWakeMs_);
  }

  // One move of the run; false when it waits for an event or for time to pass.
  bool Advance() {
    switch (stage_) {
      case TStage::NextInstance:
        if (index_ >= instances_.size()) {
          FinishRun();
          return false;
        }
        BeginInstance();
        return true;
      case TStage::Delay:
        if (Cancelled(Instance().phase)) {
          FinishStep(TStepOutcome::Skipped, "interrupted");
          return true;
        }
        if (LeftMs() > 0) return false;
        OpenPortAndSend();
        return true;
      case TStage::Exchange:
        if (!ExchangeOver()) return false;
        EndAttempt();
        return true;
      case TStage::RetryDelay:
        if (Cancelled(Instance().phase)) {
          Conclude();
          return true;
        }
        if (LeftMs() > 0) return false;
        StartAttempt();
        return true;
      case TStage::Done: return false;
    }
    return false;
  }

  void FinishRun() {
    if (borrowed_) {
      RestoreEvents();
    } else {
      host_.ClosePort();
      dgi_.ClosePort();
    }
    suite_.durationMs = Now();
    suite_.interrupted = cancelLevel_.load() > 0;
    finished_ = true;
    stage_ = TStage::Done;
  }

  const TInstance& Instance() const { return instances_[index_]; }

  TVariableLookup Variables() {
    const TInstance* instance = &instances_[index_];
    return [this, instance](const std::string& name) { return Lookup(*instance, name); };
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

  // Why the step is not run, or nullopt to run it.
  std::optional<std::string> SkipReason(const TInstance& instance) const {
    if (!portError_.empty()) return portError_;
    if (Cancelled(instance.phase)) return std::string("interrupted");
    // A silent printer's teardown is still tried: it may only have been slow.
    if (printerSilent_ && instance.phase != TStepPhase::Teardown) return std::string("the printer stopped answering");
    if (instance.phase != TStepPhase::Teardown && stopped_) return std::string("an earlier step failed");
    return std::nullopt;
  }

  void BeginInstance() {
    const TInstance& instance = Instance();
    const TVariableLookup variables = Variables();
    result_ = {};
    result_.name = names_[index_];
    result_.command = instance.step->send.text;
    result_.phase = instance.phase;
    result_.startMs = Now();
    result_.attempts = 0;
    if (instance.step->mark.file) result_.planFile = *instance.step->mark.file;
    result_.planLine = instance.step->mark.line;
    for (const TText& caption : instance.step->compareIgnore) result_.compareIgnore.push_back(caption.text);
    if (auto reason = SkipReason(instance)) return FinishStep(TStepOutcome::Skipped, *reason);
    if (instance.step->skip) {
      const TExpansion why = ExpandVariables(*instance.step->skip, variables);
      return FinishStep(TStepOutcome::Skipped, why.problem.empty() ? why.text : *instance.step->skip);
    }
    command_ = &Command(instance.step->send.text);
    if (!command_->problem.empty()) return FinishStep(TStepOutcome::Failed, command_->problem);
    wire_.clear();
    if (auto problem = BuildFields(instance, *command_, variables, wire_))
      return FinishStep(TStepOutcome::Failed, *problem);
    deadlineMs_ = instance.step->deadlineMs.value_or(plan_.deadlineMs);
    failure_.reset();
    stepHeard_ = false;
    tries_ = 0;
    WaitUntil(instance.step->delayMs);
    stage_ = TStage::Delay;
  }

  void OpenPortAndSend() {
    if (command_->dgi && dgi_.State() == dgi::FEFP_S_Close && !borrowed_ && options_.dgiPort.empty())
      // this step's mistake; the host port is fine
      return FinishStep(TStepOutcome::Failed, "no DGI port: give one with --dgi-port or \"dgi-port:\" in the plan");
    if (auto problem = command_->dgi ? EnsureDgiOpen() : EnsureHostOpen()) {
      portError_ = "the port could not be opened";
      suite_.portError = *problem;
      result_.portFault = true;
      return FinishStep(TStepOutcome::Failed, *problem);
    }
    StartAttempt();
  }

  void StartAttempt() {
    attempt_ = {};
    attemptEnded_ = false;
    if (command_->dgi) {
      BeginDgi(model::DgiFrameText(wire_));
    } else {
      BeginHost(wire_, *command_);
    }
    hasDeadline_ = deadlineMs_ > 0;
    if (hasDeadline_) WaitUntil(deadlineMs_);
    stage_ = TStage::Exchange;
  }

  // What ends the exchange under way: its end, its deadline (purged, error "deadline")
  // or a cancel (purged); false while none of them has come.
  bool ExchangeOver() {
    if (attemptEnded_) return true;
    const bool over = command_->dgi ? attempt_.ended && !dgiAckToWrite_
                                    : attempt_.ended && host_.State() != host::EFP_S_Busy;
    const bool cancelled = !over && Cancelled(Instance().phase);
    const bool timedOut = !over && !cancelled && hasDeadline_ && LeftMs() <= 0;
    if (!over && !cancelled && !timedOut) return false;
    if (!over) {
      if (command_->dgi) {
        dgi_.Purge();
      } else {
        host_.Purge();
        abandoned_ = true;
      }
      if (cancelled) {
        attempt_.cancelled = true;
      } else if (!attempt_.ended) {  // an answer whose ACK was still to be written stays an answer
        attempt_.error = TErrorKind::Deadline;
        attempt_.errorName = "deadline";
      }
    }
    attempt_.timing.endMs = Now();
    attemptEnded_ = true;
    return true;
  }

  void EndAttempt() {
    const TStep& step = *Instance().step;
    result_.attempts = tries_ + 1;
    result_.exchanges.push_back(attempt_.timing);
    stepHeard_ = stepHeard_ || HasFrame(attempt_.frames, TFrameRecord::TDirection::Read);
    if (attempt_.cancelled) return Conclude();
    TObservedExchange observed;
    observed.answer = &attempt_.answer;
    observed.error = attempt_.error;
    observed.errorName = attempt_.errorName;
    if (attempt_.timing.answerMs) observed.answerMs = *attempt_.timing.answerMs - attempt_.timing.writtenMs;
    const TDescribeReturnCode describe = [this](int code) {
      return model::ReadReturnCodeDescription(file_, static_cast<unsigned>(code));
    };
    failure_ = FirstFailure(step.expect, observed, Variables(), describe, &failedPart_);
    if (attempt_.lineClosed) LoseLine(command_->dgi);
    if (!failure_ || !portError_.empty() || tries_ >= step.retryTimes) return Conclude();
    ++tries_;
    WaitUntil(step.retryEveryMs);
    stage_ = TStage::RetryDelay;
  }

  // The step's outcome from its last attempt.
  void Conclude() {
    result_.frames = std::move(attempt_.frames);
    result_.answer = std::move(attempt_.answer);
    attempt_.frames.clear();
    attempt_.answer = {};
    if (attempt_.error) result_.error = attempt_.errorName.empty() ? ErrorKindName(*attempt_.error) : attempt_.errorName;
    if (attempt_.cancelled) return FinishStep(TStepOutcome::Interrupted, "interrupted");
    if (!command_->dgi) CountSilence();
    if (failure_) {
      result_.portFault = attempt_.lineClosed || (!stepHeard_ && HasFrame(result_.frames, TFrameRecord::TDirection::Written));
      result_.failedPart = failedPart_;
      return FinishStep(TStepOutcome::Failed, *failure_);
    }
    if (auto problem = TakeCaptures(*Instance().step, result_.answer))
      return FinishStep(TStepOutcome::Failed, *problem);
    if (result_.attempts > 1)
      return FinishStep(TStepOutcome::Flaky, "passed at try " + std::to_string(result_.attempts));
    FinishStep(TStepOutcome::Passed, {});
  }

  static bool HasFrame(const std::vector<TFrameRecord>& frames, TFrameRecord::TDirection direction) {
    return std::any_of(frames.begin(), frames.end(),
                       [direction](const TFrameRecord& frame) { return frame.direction == direction; });
  }

  // A host step that got not a single byte; lostAfter of them in a row give the port up.
  // A step that expects the printer to keep silent neither counts nor breaks the row.
  void CountSilence() {
    if (Instance().step->expect.error) return;
    silentSteps_ = stepHeard_ ? 0 : silentSteps_ + 1;
    if (options_.lostAfter <= 0 || silentSteps_ < options_.lostAfter || !suite_.portError.empty()) return;
    printerSilent_ = true;
    suite_.portError = "the printer stopped answering: " + std::to_string(silentSteps_) +
                       (silentSteps_ == 1 ? " step" : " steps") + " in a row without a byte";
  }

  void FinishStep(TStepOutcome outcome, std::string message) {
    Finish(result_, outcome, std::move(message));
    ++index_;
    stage_ = TStage::NextInstance;
  }

  void Finish(TStepResult& result, TStepOutcome outcome, std::string message) {
    result.outcome = outcome;
    result.message = std::move(message);
    result.durationMs = Now() - result.startMs;
    if (outcome == TStepOutcome::Failed && result.phase != TStepPhase::Teardown) stopped_ = !options_.keepGoing;
    if (outcome == TStepOutcome::Passed && ++passedWithDetail_ > detailLimit_) {
      result.frames = {};
      result.exchanges.shrink_to_fit();
      // The words and the return code stay: a reader can still tell what came back.
      TDecodedAnswer& answer = result.answer;
      answer = {answer.answered, answer.dgi, answer.printerWord, answer.fiscalWord, answer.returnCode, {}, {}, {}, {}, {}};
    }
    suite_.steps.push_back(std::move(result));
    suite_.durationMs = Now();  // so far: a window draws the run as it goes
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
    if (borrowed_) return std::string("the host port is not open");
    if (options_.port.empty()) return std::string("no host port: give one with --port or \"port:\" in the plan");
    platform::TPortMap ports;
    (options_.usb ? ports.usb : ports.com[0]) = options_.port;
    host_.SetPortMap(ports);
    host_.SetCommPort(options_.usb ? host::USB : host::Com1);
    host_.SetBaudRate(options_.baud.value_or(BaudOfPlan()));
    host_.SetFrameEnd(options_.frameEnd);
    host_.SetLineListener(options_.hostLine);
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
    if (borrowed_) return std::string("the DGI port is not open");
    platform::TPortMap ports;
    ports.com[0] = options_.dgiPort;
    dgi_.SetPortMap(ports);
    dgi_.SetCommPort(dgi::FCom1);
    dgi_.SetTimeOut(options_.dgiTimeOutMs);
    dgi_.SetFrameEnd(options_.frameEnd);
    dgi_.SetLineListener(options_.dgiLine);
    if (!dgi_.OpenPort())
      return OpenRefusal(options_.dgiPort, dgi_.LastSystemError(), dgi::ErrorName(dgi_.LastError()));
    return std::nullopt;
  }

  // After a hang-up: the line is opened again once (an adapter may be back at once);
  // when it is not there, the steps that follow are skipped.
  void LoseLine(bool dgi) {
    if (borrowed_) {  // the owner's port: the owner opens it again
      portError_ = "the port was lost";
      suite_.portError = "the line was closed";
      return;
    }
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

  // Puts the engine's handler on a control's event, keeping the one that was there
  // (the owner's, which still gets every event after the engine), then asks for a Pump.
  template <typename TEvent, typename THandler>
  void Hook(TEvent& slot, TEvent& saved, THandler handler) {
    saved = slot;
    slot = [this, handler, before = saved](auto&&... args) {
      handler(args...);
      if (before) before(args...);
      Poke();
    };
  }

  void WireEvents() {
    WireHostEvents();
    WireDgiEvents();
  }

  void RestoreEvents() {
    if (!wired_) return;
    wired_ = false;
    host_.OnWrite = savedHost_.OnWrite;
    host_.OnRead = savedHost_.OnRead;
    host_.OnAck = savedHost_.OnAck;
    host_.OnNack = savedHost_.OnNack;
    host_.OnIntermediateAnswer = savedHost_.OnIntermediateAnswer;
    host_.OnFinalAnswer = savedHost_.OnFinalAnswer;
    host_.OnError = savedHost_.OnError;
    dgi_.OnWrite = savedDgi_.OnWrite;
    dgi_.OnRead = savedDgi_.OnRead;
    dgi_.OnAck = savedDgi_.OnAck;
    dgi_.OnNack = savedDgi_.OnNack;
    dgi_.OnAnswer = savedDgi_.OnAnswer;
    dgi_.OnError = savedDgi_.OnError;
  }

  void WireHostEvents() {
    wired_ = true;
    using TDirection = TFrameRecord::TDirection;
    // After Purge the worker still reports the end of the exchange it abandoned (an
    // error event, after what it read of it); the control passes that on while the next
    // command is under way. The worker reports in order, so all of it comes before the
    // next command's frame is written.
    Hook(host_.OnWrite, savedHost_.OnWrite, [this](host::TFPHostControl&, const std::string& bytes) {
      if (bytes != std::string(1, kAckByte)) {
        abandoned_ = false;
        attempt_.timing.writtenMs = Now();
      }
      if (!abandoned_) Record(TDirection::Written, bytes);
    });
    Hook(host_.OnRead, savedHost_.OnRead, [this](host::TFPHostControl&, const std::string& bytes) {
      if (!abandoned_) Record(TDirection::Read, bytes);
    });
    Hook(host_.OnAck, savedHost_.OnAck, [this](host::TFPHostControl&) {
      if (abandoned_) return;
      if (!attempt_.timing.ackMs) attempt_.timing.ackMs = Now();
      Record(TDirection::Read, std::string(1, kAckByte));
    });
    Hook(host_.OnNack, savedHost_.OnNack, [this](host::TFPHostControl&) {
      if (!abandoned_) Record(TDirection::Read, std::string(1, kNakByte));
    });
    Hook(host_.OnIntermediateAnswer, savedHost_.OnIntermediateAnswer, [this](host::TFPHostControl&) {
      if (abandoned_) return;
      attempt_.timing.busyMs.push_back(Now());
      Record(TDirection::Read, std::string(1, kBusyByte));
    });
    Hook(host_.OnFinalAnswer, savedHost_.OnFinalAnswer, [this](host::TFPHostControl& sender) {
      attempt_.timing.answerMs = Now();
      std::vector<std::string> values;
      for (int n = 1; n <= sender.ExtraFieldsCount(); ++n) values.push_back(sender.GetExtraField(n));
      DecodeHost(static_cast<std::uint16_t>(sender.FiscalStatus()), static_cast<std::uint16_t>(sender.PrinterStatus()),
                 static_cast<std::uint16_t>(sender.ReturnCode()), values);
      attempt_.ended = true;
    });
    Hook(host_.OnError, savedHost_.OnError, [this](host::TFPHostControl& sender) {
      if (abandoned_) {
        abandoned_ = false;
        return;
      }
      EndWithError(sender.LineClosed(), sender.LastError() == host::EFP_E_NackReceived,
                   host::ErrorName(sender.LastError()));
    });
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
    Hook(dgi_.OnWrite, savedDgi_.OnWrite, [this](dgi::TFPAuxControl&, const std::string& bytes) {
      if (bytes == std::string(1, kAckByte)) {
        dgiAckToWrite_ = false;
      } else {
        attempt_.timing.writtenMs = Now();
      }
      Record(TDirection::Written, bytes);
    });
    Hook(dgi_.OnRead, savedDgi_.OnRead, [this](dgi::TFPAuxControl&, const std::string& bytes) { Record(TDirection::Read, bytes);});
    Hook(dgi_.OnAck, savedDgi_.OnAck, [this](dgi::TFPAuxControl&) {
      if (!attempt_.timing.ackMs) attempt_.timing.ackMs = Now();
      Record(TDirection::Read, std::string(1, kAckByte));
      attempt_.answer.answered = true;
      attempt_.ended = true;
    });
    Hook(dgi_.OnNack, savedDgi_.OnNack, [this](dgi::TFPAuxControl&) { Record(TDirection::Read, std::string(1, kNakByte));});
    Hook(dgi_.OnAnswer, savedDgi_.OnAnswer, [this](dgi::TFPAuxControl& sender, bool isFinal) {
      TDecodedAnswer& answer = attempt_.answer;
      answer.dgiFrames.push_back(sender.Answer());
      answer.lines.push_back(model::WithHex(isFinal ? "answer final" : "answer intermediate", sender.Answer()));
      if (!isFinal) return;
      attempt_.timing.answerMs = Now();
      answer.answered = true;
      attempt_.ended = true;
      dgiAckToWrite_ = true;
    });
    Hook(dgi_.OnError, savedDgi_.OnError, [this](dgi::TFPAuxControl& sender) {
      EndWithError(sender.LineClosed(), sender.LastError() == dgi::FEFP_E_NackReceived,
                   dgi::ErrorName(sender.LastError()));
    });
  }

  // Hands the command to the host control; a refusal ends the attempt at once.
  void BeginHost(const std::vector<std::string>& wire, const TLoadedCommand& command) {
    sectionOfExchange_ = command.form.section;
    attempt_.timing.sentMs = Now();
    for (const std::string& field : wire) {
      if (!host_.AddDataField(field)) {  // a control byte under the compatibility protocol
        return RefuseHost();
      }
    }
    if (!host_.SendCommand()) RefuseHost();
  }

  void RefuseHost() {
    attempt_.error = TErrorKind::NoAnswer;
    attempt_.errorName = host::ErrorName(host_.LastError());
    host_.Purge();
    attempt_.timing.endMs = Now();
    attemptEnded_ = true;
  }

  void BeginDgi(const std::string& data) {
    attempt_.answer.dgi = true;
    dgiAckToWrite_ = false;
    attempt_.timing.sentMs = Now();
    if (dgi_.SendData(data)) return;
    attempt_.error = TErrorKind::NoAnswer;
    attempt_.errorName = dgi::ErrorName(dgi_.LastError());
    attempt_.timing.endMs = Now();
    attemptEnded_ = true;
  }

  const TPlan& plan_;
  const model::TIniMemory& file_;
  model::TGeneralSettings general_;
  const bool borrowed_;  // the loop and the controls are the caller's
  std::unique_ptr<platform::TQueueLoop> ownLoop_;
  platform::TEventLoop& loop_;
  std::unique_ptr<host::TFPHostControl> ownHost_;
  std::unique_ptr<dgi::TFPAuxControl> ownDgi_;
  host::TFPHostControl& host_;
  dgi::TFPAuxControl& dgi_;
  std::unique_ptr<platform::TMessageSink> wake_;
  struct THostEvents {
    host::TFPHostControl::TDataEvent OnWrite, OnRead;
    host::TFPHostControl::TNotifyEvent OnAck, OnNack, OnIntermediateAnswer, OnFinalAnswer, OnError;
  } savedHost_;
  struct TDgiEvents {
    dgi::TFPAuxControl::TFrameEvent OnWrite, OnRead;
    dgi::TFPAuxControl::TNotifyEvent OnAck, OnNack, OnError;
    dgi::TFPAuxControl::TAnswerEvent OnAnswer;
  } savedDgi_;
  bool wired_ = false;
  std::vector<TInstance> instances_;
  std::map<std::string, TLoadedCommand> commands_;
  std::map<std::string, std::string> captures_;
  std::vector<std::string> names_;  // one per instance, as the reports name the steps
  std::atomic<int> cancelLevel_{0};
  TEngineOptions options_;
  TClock::time_point started_;
  TSuiteResult suite_;
  TAttempt attempt_;
  bool attemptEnded_ = false;  // the attempt under way is over (its endMs is set)
  std::string sectionOfExchange_;
  bool dgiAckToWrite_ = false;
  bool abandoned_ = false;  // the host exchange under way was purged; its end is still to come
  bool stopped_ = false;
  bool stepHeard_ = false;     // a byte came from the printer in an attempt of the step under way
  int silentSteps_ = 0;        // host steps in a row without a byte from the printer
  bool printerSilent_ = false; // lostAfter silent steps: the port is given up
  std::string portError_;  // the reason for skipping every step that follows
  std::size_t passedWithDetail_ = 0;
  std::size_t detailLimit_ = 0;  // passed steps that keep their frames and answer

  // Where the run is: the instance under way and what it waits for.
  enum class TStage { NextInstance, Delay, Exchange, RetryDelay, Done };
  TStage stage_ = TStage::Done;
  std::size_t index_ = 0;
  TStepResult result_;
  const TLoadedCommand* command_ = nullptr;
  std::vector<std::string> wire_;
  double deadlineMs_ = 0;
  bool hasDeadline_ = false;
  int tries_ = 0;
  std::optional<std::string> failure_;
  std::string failedPart_;  // of failure_
  TClock::time_point until_;
  std::optional<double> nextWakeMs_;
  bool finished_ = false;
  bool finishReported_ = false;
  bool pumping_ = false;
  bool pumped_ = false;
  bool pokePending_ = false;
};

TPlanEngine::TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal)
    : impl_(std::make_unique<TImpl>(plan, terminal, nullptr)) {}

TPlanEngine::TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal, const TBorrowedControls& controls)
    : impl_(std::make_unique<TImpl>(plan, terminal, &controls)) {}

TPlanEngine::~TPlanEngine() = default;

int TPlanEngine::StepCount() const { return static_cast<int>(impl_->instances_.size()); }

std::vector<TPlannedStep> TPlanEngine::PlannedSteps() const {
  std::vector<TPlannedStep> planned;
  planned.reserve(impl_->instances_.size());
  for (std::size_t i = 0; i < impl_->instances_.size(); ++i) {
    const TInstance& instance = impl_->instances_[i];
    planned.push_back({impl_->names_[i], instance.step->send.text, instance.phase});
  }
  return planned;
}

TSuiteResult TPlanEngine::Run(const TEngineOptions& options) {
  if (impl_->borrowed_) throw std::logic_error("Run needs the engine's own controls; use Start");
  return impl_->Run(options);
}

void TPlanEngine::Start(const TEngineOptions& options) {
  if (!impl_->borrowed_) throw std::logic_error("Start needs borrowed controls; use Run");
  impl_->Start(options);
}

void TPlanEngine::Pump() { impl_->Pump(); }

bool TPlanEngine::Finished() const { return impl_->finished_; }

const TSuiteResult& TPlanEngine::Progress() const { return impl_->suite_; }

TSuiteResult TPlanEngine::TakeResult() { return std::move(impl_->suite_); }

void TPlanEngine::Cancel() { impl_->Cancel(); }

}  // namespace quorvel::plan
