// SPDX-License-Identifier: MIT
#include "plan/planlint.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "model/commandform.h"
#include "model/errors.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"
#include "plan/variables.h"
#include "platform/filekind.h"

namespace quorvel::plan {
namespace {

// TLinter checks one plan against one terminal file and collects every problem in step order. Run
// walks setup, then steps, then teardown, and captured_ grows as each step is checked. A capture
// is therefore known only to the steps after the one that takes it, and not to the fields or
// expectations of its own step.
class TLinter {
 public:
  // Gathers the status texts of the fiscal and printer fixed-answer records once, so that LintWord
  // can check each has and lacks text by exact lookup in a set.
  TLinter(const TPlan& plan, const model::TIniMemory& file) : plan_(plan), file_(file) {
    for (const auto& [name, value] : plan.variables) known_.insert(name);
    for (const auto& record : model::ReadFixedAnswers(file, model::kSectionFiscalAnswer).Records)
      fiscalTexts_.insert(record.Text);
    for (const auto& record : model::ReadFixedAnswers(file, model::kSectionPrinterAnswer).Records)
      printerTexts_.insert(record.Text);
  }

  // The lists are taken in run order because captured_ depends on it. problems_ is moved out, so
  // the linter is built for a single Run.
  std::vector<TProblem> Run() {
    for (const auto* list : {&plan_.setup, &plan_.steps, &plan_.teardown})
      for (const TStep& step : *list) LintStep(step);
    return std::move(problems_);
  }

 private:
  void Add(const TMark& mark, const std::string& message) { problems_.push_back({mark, message}); }

  // The text with the variables known before running; nullopt when it uses one known
  // only while running (a capture) or an unknown one (reported).
  std::optional<std::string> Static(const TText& text, const TStep& step, std::size_t row = 0) {
    // Set by the lookup when a capture is named; the text then cannot be known until the plan
    // runs.
    bool runtime = false;
    // Names are resolved in this order: plan variables first, then i (which gives "1" for a
    // repeated step, its first repetition), then the current foreach row, then a column found only
    // in other rows (empty text), then a capture of an earlier step (empty text, flagged as
    // runtime). Any other name returns nullopt, which ExpandVariables reports.
    const TVariableLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
      if (const auto found = plan_.variables.find(name); found != plan_.variables.end()) return found->second.text;
      if (name == "i" && (step.repeat > 0 || step.forever)) return std::string("1");
      if (row < step.rows.size())
        if (const auto column = step.rows[row].find(name); column != step.rows[row].end()) return column->second;
      // A column that this row lacks but another row has expands to empty, so it is not reported
      // as an unknown variable.
      if (step.foreach && IsColumn(step, name)) return std::string{};
      if (captured_.count(name)) {
        runtime = true;
        return std::string{};
      }
      return std::nullopt;
    };
    const TExpansion expansion = ExpandVariables(text.text, lookup);
    // A bad or unknown variable is reported at the text's own mark. The text then counts as
    // unknown, so no further check runs on it.
    if (!expansion.problem.empty()) {
      Add(text.mark, expansion.problem);
      return std::nullopt;
    }
    // A text that uses a capture is left for the run to check.
    if (runtime) return std::nullopt;
    return expansion.text;
  }

  // True when any row of the step has the column, not only the current row.
  static bool IsColumn(const TStep& step, const std::string& name) {
    for (const auto& row : step.rows)
      if (row.count(name)) return true;
    return false;
  }

  void LintStep(const TStep& step) {
    // Only the name's variables are checked; the expanded name is discarded.
    if (step.name) Static(*step.name, step);
    // Built in place so LoadCommand can fill it. The command is reset when refused, and the field,
    // answer-field and capture checks are then skipped for the step.
    std::optional<model::TLoadedCommand> command{std::in_place};
    std::vector<std::string> answerCaptions;
    if (const auto refused = model::LoadCommand(file_, step.send.text, {"\"send\"", plan_.terminalPath}, *command)) {
      Add(step.send.mark, refused->text);
      command.reset();
    } else {
      // If the answer definition cannot be read, answerCaptions stays empty, and the caption
      // lookups below then run against an empty list.
      try {
        answerCaptions = model::AnswerCaptions(model::ReadAnswerDefinition(file_, command->form.section).Fields);
      } catch (const model::TConvertError& error) {
        Add(step.send.mark, model::UnreadableCommand(step.send.text, error.what()).text);
      }
    }
    // Whether the command is a DGI one is known only for a command that loaded.
    const bool dgi = command && command->dgi;
    if (command) LintFields(step, *command);
    // A null caption list tells LintExpectation the command is unknown, so answer field names are
    // not looked up.
    LintExpectation(step, command ? &answerCaptions : nullptr, dgi);
    for (const TCapture& capture : step.captures) {
      // The return code and the status words come from every answer, so they need no caption.
      if (command && !IsWordSource(capture.source.text)) {
        const auto found = model::FindFieldByCaption(answerCaptions, capture.source.text);
        if (!found.index)
          Add(capture.source.mark, "capture " + capture.name + ": " + found.problem + " among the answer fields of " +
                                       step.send.text);
      }
      // The name is recorded even when its source was refused, so later steps that use it are not
      // also told the name is unknown.
      captured_.insert(capture.name);
    }
  }

  static bool IsWordSource(const std::string& source) {
    return source == "return code" || source == "fiscal word" || source == "printer word";
  }

  // A field key that the command does not have is reported once, and its value is then not
  // checked.
  void LintFields(const TStep& step, const model::TLoadedCommand& command) {
    for (const auto& [key, value] : step.fields) {
      std::size_t index = 0;
      if (const auto refused = model::FindCommandField(command, key.text, index)) {
        Add(key.mark, refused->text);
        continue;
      }
      // Each foreach row gives the value a text of its own; the first refused one is told.
      const std::size_t rows = std::max<std::size_t>(step.rows.size(), 1);
      for (std::size_t row = 0; row < rows; ++row) {
        const auto text = Static(value, step, row);
        // A value that uses a capture or a bad variable stays the same for every row, so the
        // remaining rows are not tried.
        if (!text) break;
        std::vector<model::TFieldEntry> entries = command.form.entries;
        // The row number is named only when there is more than one row to tell apart.
        const std::string note = step.rows.size() > 1 ? " (row " + std::to_string(row + 1) + ")" : "";
        if (const auto refused = model::TakeCommandField(file_, command, index, *text, entries, note)) {
          Add(value.mark, refused->text);
          break;
        }
      }
    }
  }

  // An absent word expectation has nothing to check. Each has and lacks text must equal, after
  // expansion, the status text of some fixed-answer record of that word.
  void LintWord(const std::optional<TWordExpectation>& expect, const std::set<std::string>& texts, const char* word,
                const TStep& step) {
    if (!expect) return;
    for (const auto* list : {&expect->has, &expect->lacks})
      for (const TText& text : *list) {
        const auto value = Static(text, step);
        if (value && !texts.count(*value))
          Add(text.mark, std::string("no fixed-answer record of the ") + word + " word has the status text \"" +
                             *value + "\"");
      }
  }

  // Predicate values and frame texts are expanded only to report variable problems. Answer field
  // names are checked only when the command loaded.
  void LintExpectation(const TStep& step, const std::vector<std::string>* answerCaptions, bool dgi) {
    const TExpectation& expect = step.expect;
    LintWord(expect.fiscal, fiscalTexts_, "fiscal", step);
    LintWord(expect.printer, printerTexts_, "printer", step);
    for (const auto& field : expect.answer) {
      for (const auto& check : field.checks)
        if (check.kind != TCheckKind::Exists) Static(check.value, step);
      if (!answerCaptions) continue;
      const auto found = model::FindFieldByCaption(*answerCaptions, field.field.text);
      // A value beyond the answer fields may come as a raw value; an unknown caption cannot.
      const bool numbered = model::ParseDecimalInt32(field.field.text).has_value();
      if (!found.index && (!numbered || found.ambiguous))
        Add(field.field.mark, found.problem + " among the answer fields of " + step.send.text);
    }
    // One problem at the send line covers all expectations a DGI answer cannot meet, however many
    // of them the step has.
    if (dgi && (!expect.returnCodes.empty() || expect.fiscal || expect.printer || !expect.answer.empty()))
      Add(step.send.mark, "a DGI command's answer has no return code, status words or answer fields; "
                          "check its frames instead");
    if (expect.framesContain) Static(*expect.framesContain, step);
    if (expect.framesMatch) Static(*expect.framesMatch, step);
  }

  const TPlan& plan_;
  const model::TIniMemory& file_;
  std::set<std::string> known_;
  // Names captured by the steps linted so far.
  std::set<std::string> captured_;
  std::set<std::string> fiscalTexts_, printerTexts_;
  std::vector<TProblem> problems_;
};

}  // namespace

// Builds a fresh linter for each call, so no capture or problem carries over from another plan.
std::vector<TProblem> LintPlan(const TPlan& plan, const model::TIniMemory& terminal) {
  return TLinter(plan, terminal).Run();
}

// A plan without a terminal path has nothing to check against, so it gets no problems here.
std::vector<TProblem> LintPlanFile(const TPlan& plan) {
  std::error_code error;
  if (plan.terminalPath.empty()) return {};
  // The error_code overload does not throw. A path that cannot be examined gives a status that
  // does not exist, so it is reported as no terminal file.
  const std::filesystem::file_status status = std::filesystem::status(plan.terminalPath, error);
  if (!std::filesystem::exists(status)) return {{plan.terminalMark, "no terminal file " + plan.terminalPath}};
  if (!std::filesystem::is_regular_file(status)) {
    // The path is examined again with stat to get its mode, so the message can name the kind of
    // file. Any failure falls back to the general reason.
    struct stat info {};
    const std::string why = ::stat(plan.terminalPath.c_str(), &info) == 0
                                ? platform::NotRegularFileReason(info.st_mode).value_or("it is not a regular file")
                                : "it is not a regular file";
    return {{plan.terminalMark, "cannot read the terminal file " + plan.terminalPath + ": " + why}};
  }
  // A reading or parsing failure of the terminal file, of any std::exception kind, becomes a
  // single problem at the plan's "terminal" entry.
  try {
    const model::TIniMemory terminal(plan.terminalPath);
    return LintPlan(plan, terminal);
  } catch (const std::exception& failure) {
    return {{plan.terminalMark, std::string("cannot read the terminal file: ") + failure.what()}};
  }
}

}  // namespace quorvel::plan
