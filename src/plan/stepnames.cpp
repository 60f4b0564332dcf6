// SPDX-License-Identifier: MIT
#include "plan/stepnames.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "plan/variables.h"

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

std::set<std::string> CapturedNames(const TPlan& plan) {
  std::set<std::string> names;
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list)
      for (const TCapture& capture : step.captures) names.insert(capture.name);
  return names;
}

// The name before it is made unique.
std::string BaseName(const TPlan& plan, const std::set<std::string>& captured, const TStepInstance& instance) {
  const TStep& step = *instance.step;
  std::string name = step.send.text;
  if (step.name) {
    const auto lookup = [&](const std::string& variable) -> std::optional<std::string> {
      if (instance.row)
        if (const auto found = instance.row->find(variable); found != instance.row->end()) return found->second;
      if (instance.i > 0 && variable == "i") return std::to_string(instance.i);
      if (captured.contains(variable)) return "${" + variable + "}";
      if (const auto found = plan.variables.find(variable); found != plan.variables.end()) return found->second.text;
      return std::nullopt;
    };
    const TExpansion expansion = ExpandVariables(step.name->text, lookup);
    name = expansion.problem.empty() ? expansion.text : step.name->text;
  }
  if (instance.i > 0) name += " [i=" + std::to_string(instance.i) + "]";
  if (instance.row) name += " [row=" + std::to_string(instance.rowNumber) + "]";
  return name;
}

}  // namespace

std::vector<TStepInstance> StepInstances(const TPlan& plan) {
  std::vector<TStepInstance> instances;
  AddInstances(plan.setup, TStepPhase::Setup, instances);
  AddInstances(plan.steps, TStepPhase::Steps, instances);
  AddInstances(plan.teardown, TStepPhase::Teardown, instances);
  return instances;
}

std::vector<std::string> StepNames(const TPlan& plan, const std::vector<TStepInstance>& instances) {
  const std::set<std::string> captured = CapturedNames(plan);
  std::vector<std::string> names;
  names.reserve(instances.size());
  std::unordered_set<std::string> taken;
  taken.reserve(instances.size() * 2);
  // Per base name, the number its next copy tries first: a thousand copies of one name
  // cost a thousand tries, not half a million.
  std::unordered_map<std::string, int> nextCopy;
  for (const TStepInstance& instance : instances) {
    std::string name = BaseName(plan, captured, instance);
    if (!taken.insert(name).second) {
      int& copy = nextCopy.try_emplace(name, 2).first->second;
      std::string numbered;
      do {
        numbered = name + " (" + std::to_string(copy++) + ")";
      } while (!taken.insert(numbered).second);
      name = std::move(numbered);
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace quorvel::plan
