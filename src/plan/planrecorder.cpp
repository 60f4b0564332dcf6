// SPDX-License-Identifier: MIT
#include "plan/planrecorder.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>

#include "model/fieldrecords.h"

namespace quorvel::plan {
namespace {

std::string DateText(const model::TDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return text;
}

// The name a plan gives the field: its caption when that names it alone, else its number.
std::string FieldKey(const std::vector<std::string>& captions, std::size_t index) {
  const std::string caption = model::CaptionText(captions[index]);
  if (!caption.empty()) {
    const model::TFieldLookup found = model::FindFieldByCaption(captions, caption);
    if (found.index && *found.index == index) return caption;
  }
  return std::to_string(index + 1);
}

void EmitWord(YAML::Emitter& out, const char* word, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out << YAML::Key << word << YAML::Value << YAML::Flow << YAML::BeginMap;
  out << YAML::Key << "has" << YAML::Value << YAML::Flow << YAML::BeginSeq;
  for (const std::string& text : texts) out << text;
  out << YAML::EndSeq << YAML::EndMap;
}

// The lines written as the step's comments.
std::string CommentOf(const TRecordedStep& step) {
  std::string comment;
  const auto line = [&comment](const std::string& text) {
    if (!comment.empty()) comment += '\n';
    comment += text;
  };
  if (!step.error.empty()) {
    line("expect: {error: " + step.error + "}");
    line(step.errorText);
  }
  for (const auto& [caption, value] : step.values) line("answer: " + caption + " = " + value);
  for (const std::string& frame : step.dgiFrames) line("answer frame: " + frame);
  return comment;
}

void EmitStep(YAML::Emitter& out, const TRecordedStep& step) {
  out << YAML::BeginMap;
  out << YAML::Key << "send" << YAML::Value << step.command;
  if (step.repeat > 0) out << YAML::Key << "repeat" << YAML::Value << step.repeat;
  if (!step.fields.empty()) {
    out << YAML::Key << "fields" << YAML::Value << YAML::BeginMap;
    for (const auto& [key, value] : step.fields) out << YAML::Key << key << YAML::Value << value;
    out << YAML::EndMap;
  }
  if (step.answered && !step.dgi) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "return code" << YAML::Value << step.returnCode;
    EmitWord(out, "fiscal", step.fiscalTexts);
    EmitWord(out, "printer", step.printerTexts);
    out << YAML::EndMap;
  }
  if (const std::string comment = CommentOf(step); !comment.empty()) out << YAML::Comment(comment);
  out << YAML::EndMap;
}

}  // namespace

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
      if (!(entries[i].date == today)) changed.emplace_back(FieldKey(captions, i), DateText(entries[i].date));
      continue;
    }
    const model::TFieldEntry starting = model::StartingEntry(file, form.section, field, i);
    if (entries[i].text != starting.text) changed.emplace_back(FieldKey(captions, i), entries[i].text);
  }
  return changed;
}

std::string RecordedPlanText(const std::string& terminal, const std::vector<TRecordedStep>& steps) {
  YAML::Emitter out;
  out << YAML::Comment("Recorded in the terminal window; the expectations come from the answers that came back.");
  out << YAML::Newline;
  out << YAML::BeginMap;
  out << YAML::Key << "terminal" << YAML::Value << terminal;
  out << YAML::Key << "steps" << YAML::Value << YAML::BeginSeq;
  for (const TRecordedStep& step : steps) EmitStep(out, step);
  out << YAML::EndSeq << YAML::EndMap;
  std::string text = out.c_str();
  text += '\n';
  return text;
}

}  // namespace quorvel::plan
