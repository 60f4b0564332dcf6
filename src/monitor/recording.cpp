// SPDX-License-Identifier: MIT
#include "monitor/recording.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/sendtext.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "platform/outputfile.h"

namespace quorvel::monitor {
namespace {

// Both references are borrowed from the caller of ObservedStep, so a context lives only as long as
// that call.
struct TPlanContext {
  const model::TIniMemory& file;
  const model::TGeneralSettings& general;
};

// Default: the field's starting content already sends the bytes, so the step leaves the field out;
// Text: `text` holds what to type; None: no typed text gives the bytes.
enum class TTyped { Default, Text, None };

// What a plan types into field `index` to send `bytes` (see ObservedStep).
TTyped TypedText(const TPlanContext& context, const TKnownCommand& command, std::size_t index,
                 const std::string& bytes, std::string& text) {
  const model::TCommandField& field = command.definition.Fields[index];
  const model::TFieldEntry start = model::StartingEntry(context.file, command.section, field, index);
  // If the starting entry already yields exactly the bytes seen, nothing needs typing, and
  // FormTextOf is not tried.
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
  // Starting at 1 skips the command field; the loop stops at the shorter of the bytes sent and the
  // definition, so extra bytes or fields past either end give nothing.
  for (std::size_t i = 1; i < sent.size() && i < definition.size(); ++i) {
    const model::TCommandField& field = definition[i];
    if (field.ReadOnly || field.ControlType == model::kControlDate || field.ControlType == model::kControlTime) continue;
    const std::string key = plan::PlanFieldKey(captions, i);
    std::string text;
    switch (TypedText(context, command, i, sent[i], text)) {
      case TTyped::Default: break;
      case TTyped::Text: step.fields.emplace_back(key, std::move(text)); break;
      // The note carries the field's key and the bytes themselves, so the plan still shows what
      // was sent for a field it cannot fill.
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
  // When the starting fields joined already give the data seen, the step needs no fields and no
  // note.
  if (model::DgiFrameText(starting) == exchange.data) return;
  if (definition.size() == 2 && !definition[1].ReadOnly) {
    // The command field is taken to have sent its starting bytes, and the second field gets the
    // rest. With a starting "AB" and data "ABxyz", rest is "xyz"; with data "A", std::min keeps
    // substr in range and rest is empty.
    const std::string rest = exchange.data.substr(std::min(starting.front().size(), exchange.data.size()));
    // AddFields skips index 0, so only the second field can become a field or a note.
    return AddFields(step, context, command, {starting.front(), rest});
  }
  // Reached for more than two fields, or a read-only second field.
  step.notes.push_back(model::WithHex("sent as", exchange.data) + ": no typed fields give it");
}

}  // namespace

std::optional<plan::TRecordedStep> ObservedStep(const model::TIniMemory& file, const model::TGeneralSettings& general,
                                                const TObservedExchange& exchange) {
  // Without a named command there is nothing to send, so there is no step.
  if (!exchange.command) return std::nullopt;
  const TPlanContext context{file, general};
  plan::TRecordedStep step;
  step.command = exchange.command->path;
  step.dgi = exchange.dgi;
  step.quoteFields = true;
  if (exchange.dgi) {
    // A fiscal-line command with neither an answer nor a NAK gives no step.
    if (!exchange.answered && !exchange.nak) return std::nullopt;
    AddDgiFields(step, context, exchange);
    step.answered = exchange.answered;
    step.dgiFrames = exchange.frames;
    // When the command was refused, answered can be false, and the NAK alone is the expectation.
    if (exchange.nak) step.expectedError = "nak";
    return step;
  }
  // A host-line step needs an answer the terminal file could decode, since its expectations come
  // from that answer.
  if (!exchange.answered || !exchange.decoded) return std::nullopt;
  AddFields(step, context, *exchange.command, exchange.fields);
  step.answered = true;
  step.returnCode = exchange.answer.returnCode;
  // Only panels with text under the words "fiscal" and "printer" become expectations; other words
  // are dropped.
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
  // The step and its text are built before the lock is taken, so formatting does not hold up the
  // other line's thread.
  const std::optional<plan::TRecordedStep> step = ObservedStep(file_, general_, exchange);
  if (!step) return;
  std::string text = plan::RecordedStepText(*step);
  const auto microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(exchange.time.time_since_epoch()).count();
  const std::lock_guard lock(mutex_);
  // If the text was seen before, emplace inserts nothing and `at` points at the earlier entry.
  // Repeating the first distinct text gives index 0; a third new text gets texts_.size(), which is
  // 2.
  const auto [at, added] = index_.emplace(std::move(text), static_cast<std::uint32_t>(texts_.size()));
  // The pointer targets the map's own key, which keeps its address when the map rehashes, so each
  // text is stored once.
  if (added) texts_.push_back(&at->first);
  order_.push_back({microseconds, at->second});
}

namespace {

// What quorvel-cli run would say of one file of the plan, read alone.
void Check(const std::string& text, const std::string& path, std::vector<plan::TProblem>& problems) {
  const plan::TReadResult read = plan::ReadPlanText(text, path);
  // The plan is linted only when it reads without problems; otherwise the reading problems are
  // reported instead.
  const std::vector<plan::TProblem> found = read.problems.empty() ? plan::LintPlanFile(read.plan) : read.problems;
  problems.insert(problems.end(), found.begin(), found.end());
}

// Replaces the file at `path` with `text`; false with the reason in `why`.
bool Store(const std::string& path, const std::string& text, std::string& why) {
  // ReplaceFile reports success as 0; any other value is turned into readable text for `why`.
  const int error = platform::ReplaceFile(path, text);
  if (error == 0) return true;
  why = platform::OutputFailureText(error);
  return false;
}

}  // namespace

bool TSessionRecording::Write(const std::string& path, const std::string& terminal, std::string& why,
                              std::vector<plan::TProblem>& problems, std::size_t partBytes) {
  // The lock is held for the whole write, so exchanges that end meanwhile wait and cannot change
  // order_ under the loop.
  const std::lock_guard lock(mutex_);
  // The two lines' commands in the order they were sent.
  std::stable_sort(order_.begin(), order_.end(),
                   [](const TSeen& a, const TSeen& b) { return a.microseconds < b.microseconds; });
  const std::filesystem::path plan(path);
  std::string stem = plan.filename().string();
  // "session.yaml" gives the stem "session"; a name without ".yaml" is kept whole, so "s.yml"
  // gives "s.yml.part2.yaml".
  if (stem.ends_with(".yaml")) stem.resize(stem.size() - 5);
  // Every file is a plan of its own, with the same head, so that each is checked alone
  // (reading a long plan at once takes many times its size).
  const auto head = [&terminal](const std::string& comment) { return plan::RecordedPlanHead(comment, terminal) + "steps:"; };
  std::string main = head("Written by quorvel-cli monitor from what an application sent and its printer answered.");
  main += order_.empty() ? " []\n" : "\n";
  std::string includes;  // the main file's items after its own steps
  std::string part;
  std::string partPath;
  int parts = 1;
  // Returns true when no part is open. Otherwise the part is checked, then stored, then cleared,
  // and the result of storing is returned.
  const auto finishPart = [&]() {
    if (part.empty()) return true;
    Check(part, partPath, problems);
    const bool stored = Store(partPath, part, why);
    part.clear();
    return stored;
  };
  for (std::size_t i = 0; i < order_.size();) {
    std::size_t end = i + 1;
    while (end < order_.size() && order_[end].step == order_[i].step) ++end;
    const std::string& step = *texts_[order_[i].step];
    const std::string item = end - i > 1 ? plan::RepeatedStepText(step, end - i) : step;
    std::string& current = parts == 1 ? main : part;
    // While parts is 1 the main file grows. Once it would pass partBytes, main gets no more steps
    // and each later overflow closes the current part.
    if (current.size() + item.size() > partBytes) {
      if (!finishPart()) return false;
      // parts is raised before the name is made, so the first part file is "STEM.part2.yaml".
      const std::string name = stem + ".part" + std::to_string(++parts) + ".yaml";
      includes += "  - include: " + name + "\n";
      partPath = (plan.parent_path() / name).string();
      part = head("Part " + std::to_string(parts) + " of " + plan.filename().string() +
                  ", included there in its place; a plan of its own too.") +
             "\n";
    }
    (parts == 1 ? main : part) += item;
    i = end;
  }
  // If a part cannot be stored, the function returns at once, and the files stored before it stay
  // on disk.
  if (!finishPart()) return false;
  // Main is checked without its include items, alone like each part, and is stored last with them
  // appended.
  Check(main, path, problems);
  return Store(path, main + includes, why);
}

}  // namespace quorvel::monitor
