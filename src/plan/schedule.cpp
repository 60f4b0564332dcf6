// SPDX-License-Identifier: MIT
#include "plan/schedule.h"

#include <functional>

namespace quorvel::plan {
namespace {

void AddInstances(const std::vector<TStep>& steps, TStepPhase phase, std::vector<TStepInstance>& instances) {
  for (const TStep& step : steps) {
    if (step.repeat > 0) {
      for (int i = 1; i <= step.repeat; ++i) instances.push_back({&step, phase, i, nullptr, 0});
    } else if (step.foreach) {
      for (std::size_t r = 0; r < step.rows.size(); ++r)
        instances.push_back({&step, phase, 0, &step.rows[r], static_cast<int>(r + 1)});
    } else {
      instances.push_back({&step, phase, 0, nullptr, 0});
    }
  }
}

}  // namespace

TSchedule::TSchedule(const TPlan& plan) : plan_(plan) {
  AddInstances(plan.setup, TStepPhase::Setup, instances_);
  AddInstances(plan.steps, TStepPhase::Steps, instances_);
  AddInstances(plan.teardown, TStepPhase::Teardown, instances_);
}

std::optional<std::string> TSchedule::Lookup(const TStepInstance& instance, const std::string& name,
                                             const TCaptures& captures) const {
  if (instance.row)
    if (const auto found = instance.row->find(name); found != instance.row->end()) return found->second;
  if (instance.i > 0 && name == "i") return std::to_string(instance.i);
  if (const auto found = captures.find(name); found != captures.end()) return found->second;
  if (const auto found = plan_.variables.find(name); found != plan_.variables.end()) return found->second.text;
  return std::nullopt;
}

TVariableLookup TSchedule::Variables(const TStepInstance& instance, const TCaptures& captures) const {
  return [this, &instance, &captures](const std::string& name) { return Lookup(instance, name, captures); };
}

std::string TSchedule::BaseName(const TStepInstance& instance, const TCaptures& captures) const {
  const TStep& step = *instance.step;
  std::string name = step.send.text;
  if (step.name) {
    const TExpansion expansion = ExpandVariables(step.name->text, Variables(instance, captures));
    name = expansion.problem.empty() ? expansion.text : step.name->text;
  }
  if (instance.i > 0) name += " [i=" + std::to_string(instance.i) + "]";
  if (instance.row) name += " [row=" + std::to_string(instance.rowNumber) + "]";
  return name;
}

std::string TStepNamer::Take(const std::string& name) {
  const auto taken = [this](const std::string& candidate) {
    return used_.insert(std::hash<std::string>{}(candidate)).second;
  };
  if (taken(name)) return name;
  for (int n = 2;; ++n)
    if (std::string numbered = name + " (" + std::to_string(n) + ")"; taken(numbered)) return numbered;
}

}  // namespace quorvel::plan
