// SPDX-License-Identifier: MIT
#include "plan/planrecorder.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>

#include "model/decodedanswer.h"
#include "model/fieldrecords.h"

namespace quorvel::plan {
namespace {

std::string DateText(const model::TDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return text;
}

void EmitWord(YAML::Emitter& out, const char* word, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out << YAML::Key << word << YAML::Value << YAML::Flow << YAML::BeginMap;
  out << YAML::Key << "has" << YAML::Value << YAML::Flow << YAML::BeginSeq;
  for (const std::string& text : texts) out << text;
  out << YAML::EndSeq << YAML::EndMap;
}

// The step's map as block YAML, comments left out.
std::string StepMapText(const TRecordedStep& step) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "send" << YAML::Value << step.command;
  if (step.repeat > 0) out << YAML::Key << "repeat" << YAML::Value << step.repeat;
  if (!step.fields.empty()) {
    out << YAML::Key << "fields" << YAML::Value << YAML::BeginMap;
    for (const auto& [key, value] : step.fields) {
      out << YAML::Key << key << YAML::Value;
      if (step.quoteFields) out << YAML::DoubleQuoted;
      out << value;
    }
    out << YAML::EndMap;
  }
  const auto emitSound = [&] {
    if (step.answerFields) out << YAML::Key << "answer fields" << YAML::Value << *step.answerFields;
    if (step.strictProtocol) out << YAML::Key << "protocol" << YAML::Value << "strict";
  };
  if (step.answered && !step.dgi) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "return code" << YAML::Value << step.returnCode;
    EmitWord(out, "fiscal", step.fiscalTexts);
    EmitWord(out, "printer", step.printerTexts);
    emitSound();
    out << YAML::EndMap;
  } else if (!step.dgi && step.expectedError.empty() && (step.answerFields || step.strictProtocol)) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap;
    emitSound();
    out << YAML::EndMap;
  } else if (step.answered) {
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
  return out.c_str();
}

// The answer values as a flow map, each value quoted so that it stays a text.
std::string AnswerValuesText(const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::string> captions;
  for (const auto& value : values) captions.push_back(value.first);
  YAML::Emitter out;
  out << YAML::Flow << YAML::BeginMap;
  for (std::size_t i = 0; i < values.size(); ++i)
    out << YAML::Key << PlanFieldKey(captions, i) << YAML::Value << YAML::DoubleQuoted << values[i].second;
  out << YAML::EndMap;
  return out.c_str();
}

// One item of the steps' sequence. What the answer held, and the error an exchange
// ended with, follow as lines commented out with a "#" in front of the key: removing
// the "#" makes them expectations of the step.
void AppendStep(std::string& text, const TRecordedStep& step) {
  const std::string map = StepMapText(step);
  std::size_t begin = 0;
  while (begin < map.size()) {
    const std::size_t end = std::min(map.find('\n', begin), map.size());
    text += (begin == 0 ? "  - " : "    ") + map.substr(begin, end - begin) + "\n";
    begin = end + 1;
  }
  if (!step.error.empty()) {
    text += "    #expect: {error: " + step.error + "}\n";
    text += "    # " + step.errorText + "\n";
  }
  for (const std::string& note : step.notes) text += "    # " + note + "\n";
  if (!step.values.empty() && step.answered && !step.dgi) {
    // A repeated step expects the same of each repetition, and only the last answer
    // is known: the comment says so before anyone takes it in.
    if (step.repeat > 1) text += "      # answered by the last of " + std::to_string(step.repeat) + " repetitions:\n";
    text += "      #answer: " + AnswerValuesText(step.values) + "\n";
  }
}

}  // namespace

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
  for (std::size_t i = 0; i < fields.size() && i < entries.size(); ++i) {
    const model::TCommandField& field = fields[i];
    if (field.ReadOnly || field.ControlType == model::kControlTime) continue;
    if (field.ControlType == model::kControlDate) {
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
  return "# " + comment + "\n\n" + head.c_str() + "\n";
}

std::string RecordedStepText(const TRecordedStep& step) {
  std::string text;
  AppendStep(text, step);
  return text;
}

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
  for (const TRecordedStep& step : steps) AppendStep(text, step);
  return text;
}

}  // namespace quorvel::plan
