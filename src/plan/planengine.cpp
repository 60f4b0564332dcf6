// SPDX-License-Identifier: MIT
#include "plan/planengine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

#include "dgi/fpauxcontrol.h"
#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/errors.h"
#include "model/exchange.h"
#include "model/extinifile.h"
#include "model/sendtext.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"
#include "platform/queueloop.h"
#include "plan/expectations.h"
#include "plan/linetap.h"
#include "plan/portlease.h"
#include "plan/schedule.h"
#include "plan/suitebuilder.h"
#include "plan/variables.h"

namespace quorvel::plan {
namespace {

// A command as the engine sends it: loaded once, then filled per step.
struct TStepCommand {
  model::TLoadedCommand loaded;
  std::string problem;  // why it cannot be sent
};

std::unique_ptr<TPortLease> LeaseFor(const TBorrowedControls* borrowed, platform::TEventLoop* loop) {
  if (borrowed) return std::make_unique<TPortLease>(borrowed->loop, borrowed->host, borrowed->dgi);
  if (loop) return std::make_unique<TPortLease>(*loop);
  return std::make_unique<TPortLease>();
}

host::TBaudRate BaudOfPlan(const TPlan& plan) {
  for (int baud = host::br1200; baud <= host::br115200; ++baud)
    if (plan.baud && host::BitsPerSecond(static_cast<host::TBaudRate>(baud)) == *plan.baud)
      return static_cast<host::TBaudRate>(baud);
  return host::br9600;
}

}  // namespace

// The suite's total when a step repeats forever.
constexpr std::size_t kEndless = static_cast<std::size_t>(-1);

// What ended the steps other than their end or a cancel.
enum class TStepsEnd { None, Duration, Condition };

struct TPlanEngine::TImpl {
  TImpl(const TPlan& plan, const model::TIniMemory& terminal, const TBorrowedControls* borrowed,
        platform::TEventLoop* loop)
      : plan_(plan), file_(terminal), schedule_(plan), lease_(LeaseFor(borrowed, loop)) {
    general_ = model::ReadGeneral(terminal);
    wake_ = lease_->Loop().CreateSink([this](const platform::TNotification&) { Woken(); });
    timer_ = lease_->Loop().CreateTimer([this] { TimeCome(); });
  }

  // Any thread: the loop hears of it through the wake-up sink.
  void Cancel() {
    cancelLevel_.fetch_add(1);
    wake_->Post({0x400, 0, 0, 0});
  }

  // Any thread: no step starts after the one under way, which ends as it does.
  void EndSteps() {
    TStepsEnd none = TStepsEnd::None;
    limit_.compare_exchange_strong(none, TStepsEnd::Condition);
  }

  void Begin(const TEngineOptions& options) {
    options_ = options;
    TPortSettings ports;
    ports.port = options.port;
    ports.usb = options.usb;
    ports.dgiPort = options.dgiPort;
    ports.dgiTimeOutMs = options.dgiTimeOutMs;
    ports.baud = options.baud.value_or(BaudOfPlan(plan_));
    ports.extendedProtocol = model::IsExtendedProtocol(general_.Protocol);
    ports.frameEnd = options.frameEnd;
    hostTap_ = std::make_unique<TLineTap>(options.hostLine);  // cannot be moved: the port holds it
    ports.hostLine = hostTap_.get();
    dgiTap_ = std::make_unique<TLineTap>(options.dgiLine);
    ports.dgiLine = dgiTap_.get();
    ports.unavailable = options.portsUnavailable;
    lease_->Configure(ports);
    const std::string address = options.portAddress.empty() ? options.port : options.portAddress;
    builder_.Begin(plan_, options.portName.empty() ? address : options.portName, address,
                   schedule_.Size().value_or(kEndless),
                   {options.fullDetailSteps, options.longSuiteDetail, options.keepSteps}, options.stepDone);
    silentSteps_ = 0;
    printerSilent_ = false;
    finished_ = false;
    stoppedByCancel_ = false;
    portFaultShown_ = false;
    wait_ = TWait::Nothing;
  }

  // The engine's own loop, run until the plan is over.
  TSuiteResult Run(const TEngineOptions& options) {
    Begin(options);
    Next();
    while (!finished_) lease_->OwnLoop()->RunUntil([this] { return finished_; }, std::chrono::hours(1));
    return builder_.Take();
  }

  // A run on the caller's loop: it begins once the caller's event is over.
  void Start(const TEngineOptions& options) {
    Begin(options);
    wake_->Post({0x400, 0, 0, 0});
  }

  // ---- what moves the run on ----

  // What the run waits for.
  enum class TWait { Nothing, Delay, Exchange, Retry, Done };

  // A cancel, or the start of a borrowed run.
  void Woken() {
    if (wait_ == TWait::Nothing) return Next();
    if (wait_ == TWait::Done || !Cancelled(Instance().phase)) return;
    if (wait_ == TWait::Exchange) return exchange_->Cancel();  // its end follows
    timer_->Stop();
    TimeCome();
  }

  void TimeCome() {
    if (wait_ == TWait::Delay) return DelayOver();
    if (wait_ == TWait::Retry) return Cancelled(Instance().phase) ? Conclude() : StartAttempt();
  }

  // Whether Cancel has ended the work of this phase. Every caller stops something when
  // it has: the suite is then interrupted. A cancel that stopped nothing (the first one
  // during the teardown, which runs on to its end) leaves the suite's verdict as it is.
  bool Cancelled(TStepPhase phase) {
    const bool cancelled = cancelLevel_.load() >= (phase == TStepPhase::Teardown ? 2 : 1);
    stoppedByCancel_ = stoppedByCancel_ || cancelled;
    return cancelled;
  }

  void WaitFor(TWait wait, double ms) {
    wait_ = wait;
    timer_->Start(std::chrono::steady_clock::now() +
                  std::chrono::microseconds(static_cast<long long>(std::max(0.0, ms) * 1000)));
  }

  // Goes through the steps until one waits (its delay, its exchange) or the run is
  // over. A step without a delay is sent at once, in the same pass of the loop that
  // began it: a pass of its own would let whatever else the loop holds (a window being
  // drawn) slip in between the step's start and its command. A step that ends at once
  // meanwhile asks for the next through Next again, which this loop then takes.
  void Next() {
    if (inNext_) {
      goOn_ = true;
      return;
    }
    inNext_ = true;
    bool waiting = false;
    wait_ = TWait::Nothing;
    while (!waiting && !schedule_.AtEnd()) {
      if (EndlessOver()) {
        schedule_.LeaveStep();
        continue;
      }
      if (!BeginInstance()) continue;
      waiting = true;
      if (!startNow_) continue;
      startNow_ = false;
      goOn_ = false;
      DelayOver();
      if (goOn_) {
        waiting = false;
        wait_ = TWait::Nothing;
      }
    }
    inNext_ = false;
    if (!waiting) FinishRun();
  }

  void FinishRun() {
    wait_ = TWait::Done;
    exchange_.reset();
    lease_->Release();
    builder_.End(stoppedByCancel_);
    finished_ = true;
    if (!lease_->OwnLoop() && options_.finished) options_.finished();  // may destroy the engine: the last thing
  }

  const TStepInstance& Instance() const { return schedule_.Current(); }
  TVariableLookup Variables() const { return schedule_.Variables(Instance(), captures_); }

  // ---- one step ----

  // Why the step is not run, or nullopt to run it.
  std::optional<std::string> SkipReason(const TStepInstance& instance) {
    if (!portError_.empty()) return portError_;
    if (Cancelled(instance.phase)) return std::string("interrupted");
    if (instance.phase != TStepPhase::Teardown && LimitReached()) return LimitText();
    // A silent printer's teardown is still tried: it may only have been slow.
    if (printerSilent_ && instance.phase != TStepPhase::Teardown) return std::string("the printer stopped answering");
    if (instance.phase != TStepPhase::Teardown && stopped_) return std::string("an earlier step failed");
    return std::nullopt;
  }

  // Starts the step under index_; false when it is over at once (skipped, or it
  // cannot be sent), true when it waits for its delay.
  bool BeginInstance() {
    const TStepInstance& instance = Instance();
    const TStep& step = *instance.step;
    result_ = {};
    result_.name = schedule_.CurrentName();
    result_.command = step.send.text;
    result_.phase = instance.phase;
    result_.startMs = builder_.Now();
    result_.attempts = 0;
    if (step.mark.file) result_.planFile = *step.mark.file;
    result_.planLine = step.mark.line;
    for (const TText& caption : step.compareIgnore) result_.compareIgnore.push_back(caption.text);
    if (auto reason = SkipReason(instance)) {
      // A port lost after a step that passed all the same (one that expected the line to
      // close): the first step it stops fails with the port's error, so that every report
      // counts the fault as a failed step, and the same one.
      if (!portError_.empty() && !portFaultShown_) {
        result_.portFault = true;
        return FinishStep(TStepOutcome::Failed, builder_.Suite().portError);
      }
      return FinishStep(TStepOutcome::Skipped, *reason);
    }
    if (step.skip) {
      const TExpansion why = ExpandVariables(*step.skip, Variables());
      return FinishStep(TStepOutcome::Skipped, why.problem.empty() ? why.text : *step.skip);
    }
    const TStepCommand& command = Command(step.send.text);
    if (!command.problem.empty()) return FinishStep(TStepOutcome::Failed, command.problem);
    command_ = &command.loaded;
    wire_.clear();
    if (auto problem = BuildFields(instance, *command_, Variables(), wire_))
      return FinishStep(TStepOutcome::Failed, *problem);
    tries_ = 0;
    failure_.reset();
    stepHeard_ = false;
    if (step.delayMs > 0) {
      WaitFor(TWait::Delay, step.delayMs);
    } else {
      wait_ = TWait::Delay;
      startNow_ = true;  // Next sends it now
    }
    return true;
  }

  void DelayOver() {
    if (Cancelled(Instance().phase)) return FinishStepAndGoOn(TStepOutcome::Skipped, "interrupted");
    if (command_->dgi && !lease_->HasDgiPort())  // this step's mistake; the host port is fine
      return FinishStepAndGoOn(TStepOutcome::Failed,
                               "no DGI port: give one with --dgi-port or \"dgi-port:\" in the plan");
    if (auto problem = lease_->EnsureOpen(command_->dgi)) {
      portError_ = "the port could not be opened";
      builder_.SetPortError(*problem);
      result_.portFault = true;
      return FinishStepAndGoOn(TStepOutcome::Failed, *problem);
    }
    StartAttempt();
  }

  void StartAttempt() {
    const model::TExchangeOptions options{builder_.Started(), Instance().step->deadlineMs.value_or(plan_.deadlineMs)};
    platform::TEventLoop& loop = lease_->Loop();
    exchange_ = command_->dgi ? std::make_unique<model::TExchange>(loop, lease_->Dgi(), model::DgiFrameText(wire_), options)
                              : std::make_unique<model::TExchange>(loop, lease_->Host(), wire_, options);
    wait_ = TWait::Exchange;
    if (TLineTap* tap = Tap()) tap->Take();  // what came before this attempt is not its answer
    exchange_->Start([this](model::TExchange&) { EndAttempt(); });
    if (exchange_->Over()) EndAttempt();  // refused: nothing was sent
  }

  void EndAttempt() {
    const TStep& step = *Instance().step;
    wait_ = TWait::Nothing;
    attempt_ = exchange_->TakeResult();
    result_.attempts = tries_ + 1;
    result_.exchanges.push_back(attempt_.timing);
    stepHeard_ = stepHeard_ || HasFrame(attempt_.frames, TFrameRecord::TDirection::Read);
    if (attempt_.end == model::TExchangeEnd::Cancelled) return Conclude();
    answer_ = DecodedAnswer(attempt_);
    TObservedExchange observed;
    observed.answer = &answer_;
    observed.error = ErrorKindOf(attempt_);
    observed.errorName = ErrorName(attempt_);
    observed.exchange = &attempt_;
    if (TLineTap* tap = Tap(); tap && !lease_->Borrowed()) observed.printerBytes = tap->Take();
    if (attempt_.timing.answerMs) observed.answerMs = *attempt_.timing.answerMs - attempt_.timing.writtenMs;
    const TDescribeReturnCode describe = [this](int code) {
      return model::ReadReturnCodeDescription(file_, static_cast<unsigned>(code));
    };
    failure_ = FirstFailure(step.expect, observed, Variables(), describe, &failedPart_);
    if (attempt_.lineClosed) LoseLine();
    if (!failure_ || !portError_.empty() || tries_ >= step.retryTimes) return Conclude();
    ++tries_;
    WaitFor(TWait::Retry, step.retryEveryMs);
  }

  // The listener of the step's own port.
  TLineTap* Tap() const { return command_->dgi ? dgiTap_.get() : hostTap_.get(); }

  static std::string ErrorName(const model::TExchangeResult& exchange) {
    return exchange.end == model::TExchangeEnd::Deadline ? "deadline" : exchange.errorName;
  }

  // After a hang-up: the step's port is opened again once; when it is not there, the
  // steps that follow are skipped.
  void LoseLine() {
    const auto refused = lease_->Reopen(command_->dgi);
    if (!refused) return;
    portError_ = "the port was lost";
    builder_.SetPortError(*refused);
  }

  // The step's outcome from its last attempt.
  void Conclude() {
    result_.frames = std::move(attempt_.frames);
    result_.answer = std::move(answer_);
    answer_ = {};
    if (const auto kind = ErrorKindOf(attempt_)) {
      const std::string name = ErrorName(attempt_);
      result_.error = name.empty() ? ErrorKindName(*kind) : name;
    }
    if (attempt_.end == model::TExchangeEnd::Cancelled)
      return FinishStepAndGoOn(TStepOutcome::Interrupted, "interrupted");
    if (!command_->dgi) CountSilence();
    if (failure_) {
      result_.portFault = attempt_.lineClosed || (!stepHeard_ && HasFrame(result_.frames, TFrameRecord::TDirection::Written));
      result_.failedPart = failedPart_;
      return FinishStepAndGoOn(TStepOutcome::Failed, *failure_);
    }
    if (auto problem = TakeCaptures(*Instance().step, result_.answer))
      return FinishStepAndGoOn(TStepOutcome::Failed, *problem);
    if (result_.attempts > 1)
      return FinishStepAndGoOn(TStepOutcome::Flaky, "passed at try " + std::to_string(result_.attempts));
    FinishStepAndGoOn(TStepOutcome::Passed, {});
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
    if (options_.lostAfter <= 0 || silentSteps_ < options_.lostAfter || !builder_.Suite().portError.empty()) return;
    printerSilent_ = true;
    builder_.SetPortError("the printer stopped answering: " + std::to_string(silentSteps_) +
                          (silentSteps_ == 1 ? " step" : " steps") + " in a row without a byte");
  }

  // Hands the step to the suite; false, for BeginInstance: the step did not wait.
  bool FinishStep(TStepOutcome outcome, std::string message) {
    result_.outcome = outcome;
    result_.message = std::move(message);
    result_.durationMs = builder_.Now() - result_.startMs;
    if (outcome == TStepOutcome::Failed && result_.phase != TStepPhase::Teardown) stopped_ = !options_.keepGoing;
    portFaultShown_ = portFaultShown_ || (outcome == TStepOutcome::Failed && result_.portFault);
    schedule_.Advance();
    builder_.Add(std::move(result_));
    return false;
  }

  void FinishStepAndGoOn(TStepOutcome outcome, std::string message) {
    FinishStep(outcome, std::move(message));
    Next();
  }

  // A step repeated forever that would now be skipped ends, unreported, after its first
  // repetition (which is reported as any step is).
  bool EndlessOver() {
    const TStepInstance& instance = Instance();
    return instance.step->repeatsForever && instance.i > 1 && (instance.step->skip || SkipReason(instance));
  }

  // Whether a limit of the run (its time, EndSteps) ends the steps; teardown still runs.
  bool LimitReached() {
    if (limit_.load() != TStepsEnd::None) return true;
    if (!options_.startUntil || std::chrono::steady_clock::now() < *options_.startUntil) return false;
    TStepsEnd none = TStepsEnd::None;
    limit_.compare_exchange_strong(none, TStepsEnd::Duration);
    return true;
  }

  std::string LimitText() const {
    return limit_.load() == TStepsEnd::Duration ? "the run's time is up" : "the run's condition was met";
  }

  // ---- the answer as the answer page shows it ----

  TDecodedAnswer DecodedAnswer(const model::TExchangeResult& exchange) const {
    TDecodedAnswer answer;
    if (command_->dgi) {
      answer.dgi = true;
      for (const model::TDgiAnswerFrame& frame : exchange.dgiAnswers) {
        answer.dgiFrames.push_back(frame.data);
        answer.lines.push_back(model::WithHex(frame.final ? "answer final" : "answer intermediate", frame.data));
      }
      answer.answered = exchange.Answered();
      return answer;
    }
    if (exchange.Answered())
      DecodeHost(exchange.fiscalWord, exchange.printerWord, exchange.returnCode, exchange.fields, answer);
    return answer;
  }

  void DecodeHost(std::uint16_t fiscal, std::uint16_t printer, std::uint16_t code,
                  const std::vector<std::string>& values, TDecodedAnswer& answer) const {
    answer.answered = true;
    answer.fiscalWord = fiscal;
    answer.printerWord = printer;
    answer.returnCode = code;
    answer.lines.push_back(model::FinalLine(printer, fiscal, code));
    try {
      const model::THostAnswer decoded =
          model::DecodeHostAnswer(file_, command_->form.section, general_, fiscal, printer, code, values);
      answer.returnCodeDescription = decoded.returnCodeDescription;
      for (const auto& panel : decoded.panels)
        answer.panels.push_back({panel.word, panel.number, panel.text, static_cast<std::uint32_t>(panel.color)});
      for (const auto& value : decoded.values) answer.values.push_back({value.caption, value.value, value.type});
      answer.lines.insert(answer.lines.end(), decoded.lines.begin(), decoded.lines.end());
    } catch (const std::exception& error) {  // a record the window could not read either
      answer.lines.push_back(std::string("error ") + error.what());
    }
  }

  // ---- the command and its fields ----

  const TStepCommand& Command(const std::string& path) {
    if (const auto found = commands_.find(path); found != commands_.end()) return found->second;
    TStepCommand& command = commands_[path];
    if (const auto refused = model::LoadCommand(file_, path, {"\"send\"", plan_.terminalPath}, command.loaded))
      command.problem = refused->text;
    return command;
  }

  // The wire fields of the step, or why the step cannot send.
  std::optional<std::string> BuildFields(const TStepInstance& instance, const model::TLoadedCommand& command,
                                         const TVariableLookup& variables, std::vector<std::string>& wire) {
    model::TFieldTexts texts;
    for (const auto& [key, value] : instance.step->fields) {
      const TExpansion text = ExpandVariables(value.text, variables);
      if (!text.problem.empty()) return "field " + model::QuotedForMessage(key.text) + ": " + text.problem;
      texts.emplace_back(key.text, text.text);
    }
    std::vector<model::TFieldEntry> entries = model::FreshEntries(file_, command);
    if (const auto refused = model::FillCommandFields(file_, command, texts, entries)) return refused->text;
    const auto& fields = command.form.definition.Fields;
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

  const TPlan& plan_;
  const model::TIniMemory& file_;
  model::TGeneralSettings general_;
  TSchedule schedule_;
  std::unique_ptr<TLineTap> hostTap_;  // the own host port's listener: outlives the lease
  std::unique_ptr<TLineTap> dgiTap_;   // and the own DGI port's
  std::unique_ptr<TPortLease> lease_;
  TSuiteBuilder builder_;
  std::unique_ptr<platform::TMessageSink> wake_;
  std::unique_ptr<platform::TTimer> timer_;
  bool inNext_ = false;    // Next is going through the steps
  bool goOn_ = false;      // a step ended while Next was at work: it goes on to the next
  bool startNow_ = false;  // the step just begun has no delay
  std::map<std::string, TStepCommand> commands_;
  TCaptures captures_;
  std::atomic<int> cancelLevel_{0};
  bool stoppedByCancel_ = false;  // a cancel stopped or skipped a step
  bool portFaultShown_ = false;   // a failed step carries the port's fault
  std::atomic<TStepsEnd> limit_{TStepsEnd::None};
  TEngineOptions options_;
  bool stopped_ = false;
  bool stepHeard_ = false;      // a byte came from the printer in an attempt of the step under way
  int silentSteps_ = 0;         // host steps in a row without a byte from the printer
  bool printerSilent_ = false;  // lostAfter silent steps: the port is given up
  std::string portError_;  // the reason for skipping every step that follows
  bool finished_ = false;

  // The step under way.
  TWait wait_ = TWait::Done;
  TStepResult result_;
  const model::TLoadedCommand* command_ = nullptr;
  std::vector<std::string> wire_;
  int tries_ = 0;
  std::unique_ptr<model::TExchange> exchange_;
  model::TExchangeResult attempt_;  // the last attempt's
  TDecodedAnswer answer_;           // the last attempt's
  std::optional<std::string> failure_;
  std::string failedPart_;  // of failure_
};

TPlanEngine::TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal)
    : impl_(std::make_unique<TImpl>(plan, terminal, nullptr, nullptr)) {}

TPlanEngine::TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal, platform::TEventLoop& loop)
    : impl_(std::make_unique<TImpl>(plan, terminal, nullptr, &loop)) {}

TPlanEngine::TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal, const TBorrowedControls& controls)
    : impl_(std::make_unique<TImpl>(plan, terminal, &controls, nullptr)) {}

TPlanEngine::~TPlanEngine() = default;

int TPlanEngine::StepCount() const {
  const auto size = impl_->schedule_.Size();
  return size ? static_cast<int>(*size) : -1;
}

std::vector<TPlannedStep> TPlanEngine::PlannedSteps() const {
  std::vector<TPlannedStep> planned;
  for (TSchedule schedule(impl_->plan_); !schedule.AtEnd();) {
    const TStepInstance& instance = schedule.Current();
    planned.push_back({schedule.CurrentName(), instance.step->send.text, instance.phase});
    if (instance.step->repeatsForever) schedule.LeaveStep();
    else schedule.Advance();
  }
  return planned;
}

TSuiteResult TPlanEngine::Run(const TEngineOptions& options) {
  if (!impl_->lease_->OwnLoop()) throw std::logic_error("Run needs the engine's own loop; use Start");
  return impl_->Run(options);
}

void TPlanEngine::Start(const TEngineOptions& options) {
  if (impl_->lease_->OwnLoop()) throw std::logic_error("Start needs the caller's loop; use Run");
  impl_->Start(options);
}

bool TPlanEngine::Finished() const { return impl_->finished_; }

const TSuiteResult& TPlanEngine::Progress() const { return impl_->builder_.Suite(); }

TSuiteResult TPlanEngine::TakeResult() { return impl_->builder_.Take(); }

void TPlanEngine::Cancel() { impl_->Cancel(); }

void TPlanEngine::EndSteps() { impl_->EndSteps(); }

bool TPlanEngine::TimeRanOut() const { return impl_->limit_.load() == TStepsEnd::Duration; }

}  // namespace quorvel::plan
