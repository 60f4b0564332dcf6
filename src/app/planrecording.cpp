// SPDX-License-Identifier: MIT
#include "app/planrecording.h"

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/decodedanswer.h"
#include "exchange/exchange.h"
#include "plan/expectations.h"
#include "plan/plan.h"

#include <utility>

namespace quorvel::app {

// Each connection is stored in subscriptions_, so the controls stop calling this recording once it
// is destroyed. The DGI handlers first match the event to the open step and ignore events of other
// commands.
TPlanRecording::TPlanRecording(host::TFPHostControl& host, dgi::TFPAuxControl& dgi, TDecoding decoding)
    : decoding_(std::move(decoding)) {
  subscriptions_ += host.OnFinalAnswer.Connect([this](host::TFPHostControl& sender) { HostAnswer(sender); });
  subscriptions_ += host.OnError.Connect([this](host::TFPHostControl& sender) { HostError(sender); });
  subscriptions_ += dgi.OnAnswer.Connect([this](dgi::TFPAuxControl& sender, bool isFinal) {
    if (plan::TRecordedStep* step = Open(true, sender.EventStamp().command)) DgiAnswer(*step, sender.Answer(), isFinal);
  });
  subscriptions_ += dgi.OnAck.Connect([this](dgi::TFPAuxControl& sender) {
    if (plan::TRecordedStep* step = Open(true, sender.EventStamp().command)) StepAnswered(*step);
  });
  subscriptions_ += dgi.OnError.Connect([this](dgi::TFPAuxControl& sender) { DgiError(sender); });
}

void TPlanRecording::Sent(const model::TIniMemory& file, const terminal::TTerminalContext::TSentCommand& sent,
                          const QDate& today) {
  // The awaited command number moves on every send. A later repetition of Repeat adds no step, but
  // its answers still match the open step.
  command_ = sent.commandNumber;
  if (sent.repetition > 1) return;
  plan::TRecordedStep step;
  step.command = sent.group + "/" + sent.command;
  step.dgi = sent.dgi;
  step.repeat = sent.repeat;
  // Only fields whose values differ from the terminal file are stored, judged against today's
  // date.
  if (sent.definition != nullptr) {
    const model::TCommandForm form{sent.section, *sent.definition, {}};
    step.fields = plan::ChangedFields(file, form, sent.entries, {today.year(), today.month(), today.day()});
  }
  steps_.push_back(std::move(step));
  // Kept for HostAnswer, which decodes the answer by this section of the file.
  section_ = sent.section;
  waiting_ = true;
}

// Only the last step can be completed. It must still be waiting, carry the same command number,
// and have been sent on the same port (host or DGI).
plan::TRecordedStep* TPlanRecording::Open(bool dgi, std::uint32_t command) {
  if (!waiting_ || steps_.empty() || command != command_ || steps_.back().dgi != dgi) return nullptr;
  return &steps_.back();
}

void TPlanRecording::HostAnswer(host::TFPHostControl& host) {
  plan::TRecordedStep* step = Open(false, host.EventStamp().command);
  const model::TIniMemory* file = decoding_.file();
  // With no terminal file to decode against, the answer is dropped, and the step keeps waiting.
  if (step == nullptr || file == nullptr) return;
  std::vector<std::string> values;
  for (int n = 1; n <= host.ExtraFieldsCount(); ++n) values.push_back(host.GetExtraField(n));
  // Each repetition's answer replaces the one before: the step expects the last
  // return code and status texts; its answer values are kept repetition by repetition.
  step->answered = true;
  step->error.clear();
  step->errorText.clear();
  step->fiscalTexts.clear();
  step->printerTexts.clear();
  step->values.clear();
  const auto fiscal = static_cast<std::uint16_t>(host.FiscalStatus());
  const auto printer = static_cast<std::uint16_t>(host.PrinterStatus());
  step->returnCode = static_cast<std::uint16_t>(host.ReturnCode());
  try {
    const model::THostAnswer answer = model::DecodeHostAnswer(*file, section_, decoding_.general(), fiscal, printer,
                                                              static_cast<std::uint16_t>(step->returnCode), values);
    for (const model::TDecodedPanel& panel : answer.panels) {
      if (panel.text.empty()) continue;
      (panel.word == "fiscal" ? step->fiscalTexts : step->printerTexts).push_back(panel.text);
    }
    for (const model::TDecodedValue& value : answer.values) step->values.emplace_back(value.caption, value.value);
    // A repeated step keeps one values list per repetition's answer.
    if (step->repeat > 0) step->repetitionValues.push_back(step->values);
  } catch (const std::exception&) {
    // A record the answer page cannot read either: the step keeps its return code.
  }
  // A repeated step keeps waiting after each answer, so the answers of later repetitions also
  // reach it.
  if (step->repeat == 0) waiting_ = false;
}

namespace {

// The plan's name of the error and what happened, in words.
void NoteError(plan::TRecordedStep& step, const exchange::TExchangeResult& failure) {
  step.answered = false;
  // An error whose kind cannot be classified is recorded as NoAnswer.
  step.error = plan::ErrorKindName(plan::ErrorKindOf(failure).value_or(plan::TErrorKind::NoAnswer));
  step.errorText = exchange::EndReasonText(failure) + " (" + failure.errorName + ")";
}

}  // namespace

void TPlanRecording::HostError(const host::TFPHostControl& host) {
  plan::TRecordedStep* step = Open(false, host.EventStamp().command);
  if (step == nullptr) return;
  NoteError(*step, exchange::FailureOf(host));
  waiting_ = false;
}

// Each DGI frame is kept in arrival order; only the final frame ends the step.
void TPlanRecording::DgiAnswer(plan::TRecordedStep& step, const std::string& answer, bool isFinal) {
  step.dgiFrames.push_back(answer);
  if (isFinal) StepAnswered(step);
}

void TPlanRecording::StepAnswered(plan::TRecordedStep& step) {
  step.answered = true;
  waiting_ = false;
}

void TPlanRecording::DgiError(const dgi::TFPAuxControl& dgi) {
  plan::TRecordedStep* step = Open(true, dgi.EventStamp().command);
  if (step == nullptr) return;
  NoteError(*step, exchange::FailureOf(dgi));
  waiting_ = false;
}

}  // namespace quorvel::app
