// SPDX-License-Identifier: MIT
#pragma once
// The steps a run goes through, in order (StepInstances), with their names
// (StepNames) and the variables each sees. The engine runs them; the plan window
// lists them, under the same names, before they run.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "plan/stepnames.h"
#include "plan/variables.h"

namespace quorvel::plan {

// Captures taken so far, by name.
using TCaptures = std::map<std::string, std::string>;

class TSchedule {
 public:
  // The plan must outlive the schedule.
  explicit TSchedule(const TPlan& plan);

  const std::vector<TStepInstance>& Instances() const { return instances_; }
  const std::string& Name(std::size_t index) const { return names_[index]; }
  std::size_t Size() const { return instances_.size(); }

  // A variable as the instance sees it: its foreach column, ${i}, a capture, a plan
  // variable; nullopt for one it does not know.
  std::optional<std::string> Lookup(const TStepInstance& instance, const std::string& name,
                                    const TCaptures& captures) const;
  // The same as a lookup; the instance and the captures must outlive it.
  TVariableLookup Variables(const TStepInstance& instance, const TCaptures& captures) const;

 private:
  const TPlan& plan_;
  std::vector<TStepInstance> instances_;
  std::vector<std::string> names_;
};

}  // namespace quorvel::plan
