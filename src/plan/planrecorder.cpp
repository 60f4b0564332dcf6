// SPDX-License-Identifier: MIT
#include "plan/planrecorder.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>

#include "model/decodedanswer.h"
#include "model/fieldrecords.h"
#include "model/latin1.h"

namespace quorvel::plan {
namespace {

// Writes the year as four digits and the month and day as two, zero-padded. Year 7, month 3, day 9
// gives "0007-03-09". snprintf cuts anything past the 16-byte buffer instead of overrunning it.
std::string DateText(const model::TDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return text;
}

// An empty list writes nothing, so the key is missing rather than empty. Otherwise it writes
// `word: {has: [...]}` as flow YAML, with each text turned from Latin-1 into UTF-8.
void EmitWord(YAML::Emitter& out, const char* word, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out << YAML::Key << word << YAML::Value << YAML::Flow << YAML::BeginMap;
  out << YAML::Key << "has" << YAML::Value << YAML::Flow << YAML::BeginSeq;
  for (const std::string& text : texts) out << model::Utf8FromLatin1(text);
  out << YAML::EndSeq << YAML::EndMap;
}

// The step's map as block YAML, comments left out.
std::string StepMapText(const TRecordedStep& step) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "send" << YAML::Value << step.command;
  // The repeat key is written only for a count above zero. A count of zero leaves it out.
  if (step.repeat > 0) out << YAML::Key << "repeat" << YAML::Value << step.repeat;
  if (!step.fields.empty()) {
    out << YAML::Key << "fields" << YAML::Value << YAML::BeginMap;
    for (const auto& [key, value] : step.fields) {
      out << YAML::Key << model::Utf8FromLatin1(key) << YAML::Value;
      // Double quotes keep a value such as 007 or true as a YAML string instead of letting it read
      // as a number or boolean.
      if (step.quoteFields) out << YAML::DoubleQuoted;
      out << model::Utf8FromLatin1(value);
    }
    out << YAML::EndMap;
  }
  const auto emitSound = [&] {
    if (step.answerFields) out << YAML::Key << "answer fields" << YAML::Value << *step.answerFields;
    if (step.strictProtocol) out << YAML::Key << "protocol" << YAML::Value << "strict";
  };
  // The branches are tried in order, and at most one writes an expect key. An answered non-DGI
  // step gets its return code and texts. A step with no expected error gets only the field count
  // or strict protocol. Any other answered step gets a DGI frame. A step that was not answered
  // gets its error.
  if (step.answered && !step.dgi) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "return code" << YAML::Value << step.returnCode;
    EmitWord(out, "fiscal", step.fiscalTexts);
    EmitWord(out, "printer", step.printerTexts);
    emitSound();
    out << YAML::EndMap;
  } else if (step.expectedError.empty() && ((!step.dgi && step.answerFields) || step.strictProtocol)) {
    // A DGI answer has no fields to count, but a protocol of its own.
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap;
    // In this branch a DGI step can only have strictProtocol set, so strict is the one thing it
    // can expect.
    if (step.dgi) out << YAML::Key << "protocol" << YAML::Value << "strict";
    else emitSound();
    out << YAML::EndMap;
  } else if (step.answered) {
    // When no expected frame can be drawn from the DGI frames, the step gets no expect key at all.
    if (const auto frame = model::DgiExpectedFrame(step.dgiFrames)) {
      out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap << YAML::Key << "frames" << YAML::Value
          << YAML::Flow << YAML::BeginMap << YAML::Key << "contains" << YAML::Value << YAML::DoubleQuoted << *frame
          << YAML::EndMap << YAML::EndMap;
    }
  } else if (!step.expectedError.empty()) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap << YAML::Key << "error" << YAML::Value
        << step.expectedError << YAML::EndMap;
  }
  out << YAML::EndMap;
  // The text is the emitter's output as it stands when the outer map closes.
  return out.c_str();
}

using TValues = std::vector<std::pair<std::string, std::string>>;

// Keeps the captions in the same order as the values, so an index means the same field in both.
std::vector<std::string> CaptionsOf(const TValues& values) {
  std::vector<std::string> captions;
  for (const auto& value : values) captions.push_back(value.first);
  return captions;
}

// The answer values `chosen` (indexes into `values`) as a flow map, each value quoted
// so that it stays a text; each named as the plan names it among all the values.
std::string AnswerValuesText(const TValues& values, const std::vector<std::size_t>& chosen) {
  // The key for each chosen value is worked out against the captions of all values, not just the
  // chosen ones. A repeated caption therefore falls back to its position exactly as it would in
  // the full list.
  const std::vector<std::string> captions = CaptionsOf(values);
  YAML::Emitter out;
  out << YAML::Flow << YAML::BeginMap;
  for (const std::size_t i : chosen)
    out << YAML::Key << model::Utf8FromLatin1(PlanFieldKey(captions, i)) << YAML::Value << YAML::DoubleQuoted
        << model::Utf8FromLatin1(values[i].second);
  out << YAML::EndMap;
  return out.c_str();
}

// A YAML scalar as a flow value, quoted.
std::string QuotedText(const std::string& text) {
  YAML::Emitter out;
  out << YAML::DoubleQuoted << model::Utf8FromLatin1(text);
  return out.c_str();
}

// The answer lines of a step: "#answer: {...}" with the values to expect and, for a
// repeated step, a comment for each value that changed from one repetition to the next.
void AppendAnswerValues(std::string& text, const TRecordedStep& step) {
  const std::vector<TValues>& repetitions = step.repetitionValues;
  // With fewer than two repetitions there is nothing to compare. Every value of step.values is
  // expected, and an empty list writes no line.
  if (repetitions.size() < 2) {
    if (step.values.empty()) return;
    std::vector<std::size_t> all(step.values.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    text += "      #answer: " + AnswerValuesText(step.values, all) + "\n";
    return;
  }
  const TValues& last = repetitions.back();
  const std::vector<std::string> captions = CaptionsOf(last);
  std::vector<std::size_t> same;
  std::vector<std::string> changing;
  // A field counts as the same only if every repetition holds an equal caption and value at that
  // index. A shorter repetition counts as different and is shown as "nothing". Three repetitions
  // giving "1", "2" and "3" yield `came back as "1", "2", "3"`. Indexes past the end of the last
  // repetition are never looked at.
  for (std::size_t i = 0; i < last.size(); ++i) {
    const bool alike = std::all_of(repetitions.begin(), repetitions.end(), [&](const TValues& values) {
      return i < values.size() && values[i] == last[i];
    });
    if (alike) {
      same.push_back(i);
      continue;
    }
    std::string line = "      # " + model::Utf8FromLatin1(PlanFieldKey(captions, i)) + " came back as ";
    for (std::size_t r = 0; r < repetitions.size(); ++r) {
      if (r > 0) line += ", ";
      line += i < repetitions[r].size() ? QuotedText(repetitions[r][i].second) : std::string("nothing");
    }
    changing.push_back(line + " (one per repetition)\n");
  }
  // The values that agree across repetitions are taken from the last one and become the one line
  // that can be uncommented. The values that changed stay as plain comments.
  if (!same.empty()) {
    text += "      # the same in each of " + std::to_string(repetitions.size()) + " repetitions:\n";
    text += "      #answer: " + AnswerValuesText(last, same) + "\n";
  }
  for (const std::string& line : changing) text += line;
}

// One item of the steps' sequence. What the answer held, and the error an exchange
// ended with, follow as lines commented out with a "#" in front of the key: removing
// the "#" makes them expectations of the step.
void AppendStep(std::string& text, const TRecordedStep& step) {
  // Each line of the block map is prefixed so it becomes an item under "steps:". The first line
  // gets "  - " and the rest get four spaces. "send: X\nrepeat: 2" becomes "  - send: X\n
  // repeat: 2\n". The min call also takes in a last line with no newline.
  const std::string map = StepMapText(step);
  std::size_t begin = 0;
  while (begin < map.size()) {
    const std::size_t end = std::min(map.find('\n', begin), map.size());
    text += (begin == 0 ? "  - " : "    ") + map.substr(begin, end - begin) + "\n";
    begin = end + 1;
  }
  // The error key and its text are written commented out beside the map. They are not part of the
  // map, so the plan does not expect them until the "#" is removed.
  if (!step.error.empty()) {
    text += "    #expect: {error: " + step.error + "}\n";
    text += "    # " + step.errorText + "\n";
  }
  for (const std::string& note : step.notes) text += "    # " + note + "\n";
  // Answer values follow only for an answered non-DGI step, the same case in which StepMapText
  // writes a return code.
  if (step.answered && !step.dgi) AppendAnswerValues(text, step);
}

}  // namespace

// The caption is the key only when looking it up among all captions finds this same index.
// Otherwise the key is the 1-based position, so index 1 gives "2".
std::string PlanFieldKey(const std::vector<std::string>& captions, std::size_t index) {
  const std::string caption = model::CaptionText(captions[index]);
  if (!caption.empty()) {
    const model::TFieldLookup found = model::FindFieldByCaption(captions, caption);
    if (found.index && *found.index == index) return caption;
  }
  return std::to_string(index + 1);
}

std::vector<std::pair<std::string, std::string>> ChangedFields(const model::TIniMemory& file,
                                                               const model::TCommandForm& form,
                                                               const std::vector<model::TFieldEntry>& entries,
                                                               const model::TDate& today) {
  std::vector<std::pair<std::string, std::string>> changed;
  const auto& fields = form.definition.Fields;
  const std::vector<std::string> captions = model::CommandCaptions(fields);
  // Only indexes present in both the fields and the entries are compared. Read-only and time
  // fields are never recorded.
  for (std::size_t i = 0; i < fields.size() && i < entries.size(); ++i) {
    const model::TCommandField& field = fields[i];
    if (field.ReadOnly || field.ControlType == model::kControlTime) continue;
    if (field.ControlType == model::kControlDate) {
      // A date field counts as changed when it differs from today. Any other field counts as
      // changed when its text differs from the entry it starts with.
      if (!(entries[i].date == today)) changed.emplace_back(PlanFieldKey(captions, i), DateText(entries[i].date));
      continue;
    }
    const model::TFieldEntry starting = model::StartingEntry(file, form.section, field, i);
    if (entries[i].text != starting.text) changed.emplace_back(PlanFieldKey(captions, i), entries[i].text);
  }
  return changed;
}

std::string RecordedPlanHead(const std::string& comment, const std::string& terminal) {
  YAML::Emitter head;
  head << YAML::BeginMap << YAML::Key << "terminal" << YAML::Value << terminal << YAML::EndMap;
  // The result is a comment line, a blank line, then the terminal map. The caller appends "steps:"
  // after it.
  return "# " + comment + "\n\n" + head.c_str() + "\n";
}

std::string RecordedStepText(const TRecordedStep& step) {
  std::string text;
  AppendStep(text, step);
  return text;
}

// Puts "    repeat: N" after the first line of the step. "  - send: X\n    #answer: ..." with 3
// becomes "  - send: X\n    repeat: 3\n    #answer: ...". A text without a newline gets one after
// the repeat line.
std::string RepeatedStepText(const std::string& stepText, std::size_t times) {
  const std::size_t firstLine = std::min(stepText.find('\n'), stepText.size());
  return stepText.substr(0, firstLine) + "\n    repeat: " + std::to_string(times) +
         (firstLine < stepText.size() ? stepText.substr(firstLine) : "\n");
}

std::string RecordedPlanText(const std::string& terminal, const std::vector<TRecordedStep>& steps) {
  std::string text = RecordedPlanHead(
                         "Recorded in the terminal window; the expectations come from the answers that came back.",
                         terminal) +
                     "steps:\n";
  // Each step is appended in the given order. An empty list leaves "steps:" with no items.
  for (const TRecordedStep& step : steps) AppendStep(text, step);
  return text;
}

}  // namespace quorvel::plan
