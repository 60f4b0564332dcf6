// SPDX-License-Identifier: MIT
#include "monitor/planwriter.h"

#include <algorithm>

#include <yaml-cpp/yaml.h>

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

// What a plan types into field `index` to send `bytes` (see PlanText).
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

void EmitFields(YAML::Emitter& out, const TPlanContext& context, const TObservedExchange& exchange) {
  const auto& definition = exchange.command->definition.Fields;
  const std::vector<std::string> captions = model::CommandCaptions(definition);
  bool any = false;
  for (std::size_t i = 1; i < exchange.fields.size() && i < definition.size(); ++i) {
    const model::TCommandField& field = definition[i];
    if (field.ReadOnly || field.ControlType == model::kControlDate || field.ControlType == model::kControlTime) continue;
    const std::string caption = model::CaptionText(field.Caption);
    const model::TFieldLookup lookup = model::FindFieldByCaption(captions, caption);
    const std::string key = !caption.empty() && lookup.index == i ? caption : std::to_string(i + 1);
    std::string text;
    const TTyped typed = TypedText(context, *exchange.command, i, exchange.fields[i], text);
    if (typed == TTyped::Default) continue;
    if (!any) {
      out << YAML::Key << "fields" << YAML::Value << YAML::BeginMap;
      any = true;
    }
    if (typed == TTyped::None) {
      out << YAML::Comment(key + ": no typed text sends " + model::WithHex("", exchange.fields[i]));
      continue;
    }
    out << YAML::Key << key << YAML::Value << YAML::DoubleQuoted << text;
  }
  if (any) out << YAML::EndMap;
}

void EmitWord(YAML::Emitter& out, const char* word, const model::THostAnswer& answer) {
  std::vector<std::string> texts;
  for (const model::TDecodedPanel& panel : answer.panels)
    if (panel.word == word && !panel.text.empty()) texts.push_back(panel.text);
  if (texts.empty()) return;
  out << YAML::Key << word << YAML::Value << YAML::BeginMap << YAML::Key << "has" << YAML::Value << YAML::Flow
      << texts << YAML::EndMap;
}

// The fields of a fiscal-line command: its data is its fields' bytes joined, so the
// command field's bytes come first and a second field, where there is one, gets the
// rest. For a command of more fields the split is not known: unless the form's starting
// fields send the data seen, a comment says what was sent.
void EmitDgiFields(YAML::Emitter& out, const TPlanContext& context, const TObservedExchange& exchange) {
  const TKnownCommand& command = *exchange.command;
  const auto& definition = command.definition.Fields;
  std::vector<std::string> starting;
  for (std::size_t i = 0; i < definition.size(); ++i) {
    const auto bytes = model::FieldBytes(definition[i], model::StartingEntry(context.file, command.section, definition[i], i),
                                         context.general.InputDateFormat);
    starting.push_back(bytes.value_or(""));
  }
  if (model::DgiFrameText(starting) == exchange.data) return;
  const std::string rest = exchange.data.substr(std::min(starting.front().size(), exchange.data.size()));
  if (definition.size() == 2 && !definition[1].ReadOnly) {
    TObservedExchange split = exchange;
    split.fields = {starting.front(), rest};
    EmitFields(out, context, split);
    return;
  }
  out << YAML::Comment("sent as " + model::WithHex("", exchange.data) + ": no typed fields give it");
}

// A fiscal-line step: the command, and as its expectation the final answer frame's
// data, or the NAK that refused it (an ACK needs none: the step passes on it).
void EmitDgiStep(YAML::Emitter& out, const TPlanContext& context, const TObservedExchange& exchange) {
  if (!exchange.command || (!exchange.answered && !exchange.nak)) return;
  out << YAML::BeginMap;
  out << YAML::Key << "send" << YAML::Value << exchange.command->path;
  EmitDgiFields(out, context, exchange);
  if (exchange.nak) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap << YAML::Key << "error" << YAML::Value << "nak"
        << YAML::EndMap;
  } else if (const auto frame = model::DgiExpectedFrame(exchange.frames)) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap << YAML::Key << "frames" << YAML::Value
        << YAML::BeginMap << YAML::Key << "contains" << YAML::Value << YAML::DoubleQuoted << *frame << YAML::EndMap
        << YAML::EndMap;
  }
  out << YAML::EndMap;
}

// A host-line step: the command, its typed fields, and as its expectation the return
// code and the status texts seen.
void EmitHostStep(YAML::Emitter& out, const TPlanContext& context, const TObservedExchange& exchange) {
  if (!exchange.command || !exchange.answered) return;
  out << YAML::BeginMap;
  out << YAML::Key << "send" << YAML::Value << exchange.command->path;
  EmitFields(out, context, exchange);
  out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "return code" << YAML::Value << exchange.answer.returnCode;
  EmitWord(out, "fiscal", exchange.answer);
  EmitWord(out, "printer", exchange.answer);
  out << YAML::EndMap << YAML::EndMap;
}

// One step as a block map at the margin; empty for an exchange that gives none.
std::string StepText(const TPlanContext& context, const TObservedExchange& exchange) {
  YAML::Emitter out;
  if (exchange.dgi) EmitDgiStep(out, context, exchange);
  else EmitHostStep(out, context, exchange);
  return out.c_str();
}

// The step as an item of the steps list, run `times` times.
std::string StepItem(const std::string& step, std::size_t times) {
  std::string item = "  - ";
  for (const char c : step) {
    item += c;
    if (c == '\n') item += "    ";
  }
  if (times > 1) item += "\n    repeat: " + std::to_string(times);
  return item + "\n";
}

}  // namespace

// Each step's text is made on its own and the list is written by hand, so that a run
// of equal steps (an application polling its printer) becomes one step with
// "repeat": a long session stays a plan that run reads.
std::string PlanText(const std::string& terminalPath, const model::TIniMemory& file,
                     const model::TGeneralSettings& general, const std::vector<TObservedExchange>& exchanges) {
  const TPlanContext context{file, general};
  YAML::Emitter head;
  head << YAML::Comment("Written by quorvel-cli monitor from what an application sent and its printer answered.");
  head << YAML::BeginMap << YAML::Key << "terminal" << YAML::Value << terminalPath << YAML::EndMap;
  std::string steps;
  std::string previous;
  std::size_t times = 0;
  for (const TObservedExchange& exchange : exchanges) {
    std::string step = StepText(context, exchange);
    if (step.empty()) continue;
    if (step == previous) {
      ++times;
      continue;
    }
    if (times > 0) steps += StepItem(previous, times);
    previous = std::move(step);
    times = 1;
  }
  if (times > 0) steps += StepItem(previous, times);
  return std::string(head.c_str()) + "\nsteps:" + (steps.empty() ? " []\n" : "\n" + steps);
}

}  // namespace quorvel::monitor
