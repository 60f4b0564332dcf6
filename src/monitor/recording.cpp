// SPDX-License-Identifier: MIT
#include "monitor/recording.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/sendtext.h"

namespace quorvel::monitor {
namespace {

struct TPlanContext {
  const model::TIniMemory& file;
  const model::TGeneralSettings& general;
};

enum class TTyped { Default, Text, None };

// What a plan types into field `index` to send `bytes` (see ObservedStep).
TTyped TypedText(const TPlanContext& context, const TKnownCommand& command, std::size_t index,
                 const std::string& bytes, std::string& text) {
  const model::TCommandField& field = command.definition.Fields[index];
  const model::TFieldEntry start = model::StartingEntry(context.file, command.section, field, index);
  if (model::FieldBytes(field, start, context.general.InputDateFormat) == bytes) return TTyped::Default;
  const auto typed = model::FormTextOf(context.file, command.section, field, index, bytes, context.general);
  if (!typed) return TTyped::None;
  text = *typed;
  return TTyped::Text;
}

void AddFields(plan::TRecordedStep& step, const TPlanContext& context, const TKnownCommand& command,
               const std::vector<std::string>& sent) {
  const auto& definition = command.definition.Fields;
  const std::vector<std::string> captions = model::CommandCaptions(definition);
  for (std::size_t i = 1; i < sent.size() && i < definition.size(); ++i) {
    const model::TCommandField& field = definition[i];
    if (field.ReadOnly || field.ControlType == model::kControlDate || field.ControlType == model::kControlTime) continue;
    const std::string key = plan::PlanFieldKey(captions, i);
    std::string text;
    switch (TypedText(context, command, i, sent[i], text)) {
      case TTyped::Default: break;
      case TTyped::Text: step.fields.emplace_back(key, std::move(text)); break;
      case TTyped::None: step.notes.push_back(model::WithHex(key + ": no typed text sends", sent[i])); break;
    }
  }
}

// The fields of a fiscal-line command: its data is its fields' bytes joined, so the
// command field's bytes come first and a second field, where there is one, gets the
// rest. For a command of more fields the split is not known: unless the form's starting
// fields send the data seen, a note says what was sent.
void AddDgiFields(plan::TRecordedStep& step, const TPlanContext& context, const TObservedExchange& exchange) {
  const TKnownCommand& command = *exchange.command;
  const auto& definition = command.definition.Fields;
  std::vector<std::string> starting;
  for (std::size_t i = 0; i < definition.size(); ++i) {
    const auto bytes = model::FieldBytes(definition[i], model::StartingEntry(context.file, command.section, definition[i], i),
                                         context.general.InputDateFormat);
    starting.push_back(bytes.value_or(""));
  }
  if (model::DgiFrameText(starting) == exchange.data) return;
  if (definition.size() == 2 && !definition[1].ReadOnly) {
    const std::string rest = exchange.data.substr(std::min(starting.front().size(), exchange.data.size()));
    return AddFields(step, context, command, {starting.front(), rest});
  }
  step.notes.push_back(model::WithHex("sent as", exchange.data) + ": no typed fields give it");
}

}  // namespace

std::optional<plan::TRecordedStep> ObservedStep(const model::TIniMemory& file, const model::TGeneralSettings& general,
                                                const TObservedExchange& exchange) {
  if (!exchange.command) return std::nullopt;
  const TPlanContext context{file, general};
  plan::TRecordedStep step;
  step.command = exchange.command->path;
  step.dgi = exchange.dgi;
  step.quoteFields = true;
  if (exchange.dgi) {
    if (!exchange.answered && !exchange.nak) return std::nullopt;
    AddDgiFields(step, context, exchange);
    step.answered = exchange.answered;
    step.dgiFrames = exchange.frames;
    if (exchange.nak) step.expectedError = "nak";
    return step;
  }
  if (!exchange.answered || !exchange.decoded) return std::nullopt;
  AddFields(step, context, *exchange.command, exchange.fields);
  step.answered = true;
  step.returnCode = exchange.answer.returnCode;
  for (const model::TDecodedPanel& panel : exchange.answer.panels) {
    if (panel.text.empty()) continue;
    if (panel.word == "fiscal") step.fiscalTexts.push_back(panel.text);
    else if (panel.word == "printer") step.printerTexts.push_back(panel.text);
  }
  return step;
}

TSessionRecording::TSessionRecording(const model::TIniMemory& file, const model::TGeneralSettings& general)
    : file_(file), general_(general) {}

void TSessionRecording::Ended(const TObservedExchange& exchange) {
  const std::optional<plan::TRecordedStep> step = ObservedStep(file_, general_, exchange);
  if (!step) return;
  std::string text = plan::RecordedStepText(*step);
  const auto microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(exchange.time.time_since_epoch()).count();
  const std::lock_guard lock(mutex_);
  const auto [at, added] = index_.emplace(std::move(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.push_back(&at->first);
  order_.push_back({microseconds, at->second});
}

namespace {

// One file of the plan, written as it goes.
struct TPlanFile {
  std::ofstream out;
  std::size_t bytes = 0;

  void Put(const std::string& text) {
    out << text;
    bytes += text.size();
  }
};

bool Opened(TPlanFile& file, const std::filesystem::path& path, std::string& why) {
  file.out.open(path, std::ios::binary | std::ios::trunc);
  if (file.out) return true;
  why = std::strerror(errno);
  return false;
}

bool Closed(TPlanFile& file, std::string& why) {
  file.out.close();
  if (file.out) return true;
  why = std::strerror(errno);
  return false;
}

}  // namespace

bool TSessionRecording::Write(const std::string& path, const std::string& terminal, std::string& why,
                              std::size_t partBytes) {
  const std::lock_guard lock(mutex_);
  // The two lines' commands in the order they were sent.
  std::stable_sort(order_.begin(), order_.end(),
                   [](const TSeen& a, const TSeen& b) { return a.microseconds < b.microseconds; });
  const std::filesystem::path plan(path);
  std::string stem = plan.filename().string();
  if (stem.ends_with(".yaml")) stem.resize(stem.size() - 5);
  TPlanFile main;
  if (!Opened(main, plan, why)) return false;
  main.Put(plan::RecordedPlanHead("Written by quorvel-cli monitor from what an application sent and its printer "
                                  "answered.",
                                  terminal));
  main.Put(order_.empty() ? "steps: []\n" : "steps:\n");
  TPlanFile part;
  TPlanFile* current = &main;
  int parts = 1;
  for (std::size_t i = 0; i < order_.size();) {
    std::size_t end = i + 1;
    while (end < order_.size() && order_[end].step == order_[i].step) ++end;
    const std::string& step = *texts_[order_[i].step];
    std::string item = end - i > 1 ? plan::RepeatedStepText(step, end - i) : step;
    if (current->bytes + item.size() > partBytes && current->bytes > 0) {
      if (current == &part && !Closed(part, why)) return false;
      const std::string name = stem + ".part" + std::to_string(++parts) + ".yaml";
      main.Put("  - include: " + name + "\n");
      if (!Opened(part, plan.parent_path() / name, why)) return false;
      part.bytes = 0;
      part.Put("# Part " + std::to_string(parts) + " of " + plan.filename().string() +
               ", included there in its place.\n\nsteps:\n");
      current = &part;
    }
    current->Put(item);
    i = end;
  }
  if (current == &part && !Closed(part, why)) return false;
  return Closed(main, why);
}

}  // namespace quorvel::monitor
