// SPDX-License-Identifier: MIT
#include "plan/stepnames.h"

#include <algorithm>
#include <optional>

#include "plan/variables.h"

namespace quorvel::plan {
namespace {

std::set<std::string> CapturedNames(const TPlan& plan) {
  std::set<std::string> names;
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list)
      for (const TCapture& capture : step.captures) names.insert(capture.name);
  return names;
}

bool Repeats(const TStep& step) { return step.repeat > 0 || step.forever; }

// The step's name with its variables filled in, before the loop's mark and before it is
// made unique. `loopBound`, when given, is set when the name uses a value of the loop.
std::string NameText(const TPlan& plan, const std::set<std::string>& captured, const TStepInstance& instance,
                     bool* loopBound = nullptr) {
  const TStep& step = *instance.step;
  if (!step.name) return step.send.text;
  const auto lookup = [&](const std::string& variable) -> std::optional<std::string> {
    if (loopBound && ((Repeats(step) && variable == "i") ||
                      (step.foreach && std::any_of(step.rows.begin(), step.rows.end(), [&](const auto& row) {
                         return row.contains(variable);
                       }))))
      *loopBound = true;
    if (instance.row)
      if (const auto found = instance.row->find(variable); found != instance.row->end()) return found->second;
    if (instance.i > 0 && variable == "i") return std::to_string(instance.i);
    if (captured.contains(variable)) return "${" + variable + "}";
    if (const auto found = plan.variables.find(variable); found != plan.variables.end()) return found->second.text;
    return std::nullopt;
  };
  const TExpansion expansion = ExpandVariables(step.name->text, lookup);
  return expansion.problem.empty() ? expansion.text : step.name->text;
}

std::string LoopMark(const TStepInstance& instance) {
  if (instance.i > 0) return " [i=" + std::to_string(instance.i) + "]";
  if (instance.row) return " [row=" + std::to_string(instance.rowNumber) + "]";
  return {};
}

// Whether two instances of the plan could be given the same name. The names of one
// repeated (or foreach) step all differ in their mark; a repeated step's names end in
// " [i=N]", a foreach step's in " [row=N]", so two of them meet only when both are of
// the same kind and their names (before the mark) meet, and a plain step meets one of
// them only when its name looks like one with a mark.
bool NamesCanMeet(const TPlan& plan, const std::set<std::string>& captured) {
  std::set<std::string> plain;
  std::set<std::pair<bool, std::string>> loops;  // (repeats, name) of a loop whose name is fixed
  int boundRepeats = 0, boundRows = 0;           // loops whose name uses the loop's values
  int repeats = 0, rows = 0;
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list) {
      const bool repeated = Repeats(step);
      if (!repeated && !step.foreach) {
        const std::string name = NameText(plan, captured, {&step});
        if (!plain.insert(name).second) return true;
        if (name.ends_with("]") && (name.find(" [i=") != std::string::npos || name.find(" [row=") != std::string::npos))
          return true;
        continue;
      }
      bool bound = false;
      TStepInstance first{&step};
      if (repeated) first.i = 1;
      else if (!step.rows.empty()) first.row = &step.rows.front(), first.rowNumber = 1;
      const std::string name = NameText(plan, captured, first, &bound);
      (repeated ? repeats : rows) += 1;
      if (bound) (repeated ? boundRepeats : boundRows) += 1;
      else if (!loops.insert({repeated, name}).second) return true;
    }
  return (boundRepeats > 0 && repeats > 1) || (boundRows > 0 && rows > 1);
}

}  // namespace

TStepCursor::TStepCursor(const TPlan& plan) : plan_(plan) { Settle(); }

const std::vector<TStep>& TStepCursor::List(std::size_t list) const {
  return list == 0 ? plan_.setup : list == 1 ? plan_.steps : plan_.teardown;
}

void TStepCursor::Settle() {
  for (; list_ < kLists; ++list_, step_ = 0) {
    const std::vector<TStep>& steps = List(list_);
    for (; step_ < steps.size(); ++step_) {
      const TStep& step = steps[step_];
      if (step.foreach && step.rows.empty()) continue;
      current_ = {&step, static_cast<TStepPhase>(list_), Repeats(step) ? 1 : 0,
                  step.foreach ? &step.rows.front() : nullptr, step.foreach ? 1 : 0};
      return;
    }
  }
  current_ = {};
}

void TStepCursor::Advance() {
  if (AtEnd()) return;
  const TStep& step = *current_.step;
  if (step.forever || (step.repeat > 0 && current_.i < step.repeat)) {
    ++current_.i;
    return;
  }
  if (step.foreach && static_cast<std::size_t>(current_.rowNumber) < step.rows.size()) {
    current_.row = &step.rows[static_cast<std::size_t>(current_.rowNumber)];
    ++current_.rowNumber;
    return;
  }
  LeaveStep();
}

void TStepCursor::LeaveStep() {
  if (AtEnd()) return;
  ++step_;
  Settle();
}

std::optional<std::size_t> TStepCursor::Count(const TPlan& plan) {
  std::size_t count = 0;
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list) {
      if (step.forever) return std::nullopt;
      count += step.repeat > 0 ? static_cast<std::size_t>(step.repeat) : step.foreach ? step.rows.size() : 1;
    }
  return count;
}

TStepNamer::TStepNamer(const TPlan& plan)
    : plan_(plan), captured_(CapturedNames(plan)), remember_(NamesCanMeet(plan, captured_)) {}

std::string TStepNamer::Name(const TStepInstance& instance) {
  std::string name = NameText(plan_, captured_, instance) + LoopMark(instance);
  if (!remember_ || taken_.insert(name).second) return name;
  int& copy = nextCopy_.try_emplace(name, 2).first->second;
  std::string numbered;
  do {
    numbered = name + " (" + std::to_string(copy++) + ")";
  } while (!taken_.insert(numbered).second);
  return numbered;
}

std::vector<TStepInstance> StepInstances(const TPlan& plan) {
  std::vector<TStepInstance> instances;
  for (TStepCursor cursor(plan); !cursor.AtEnd();) {
    instances.push_back(cursor.Current());
    if (cursor.Current().step->forever) cursor.LeaveStep();
    else cursor.Advance();
  }
  return instances;
}

std::vector<std::string> StepNames(const TPlan& plan, const std::vector<TStepInstance>& instances) {
  TStepNamer namer(plan);
  std::vector<std::string> names;
  names.reserve(instances.size());
  for (const TStepInstance& instance : instances) names.push_back(namer.Name(instance));
  return names;
}

}  // namespace quorvel::plan
