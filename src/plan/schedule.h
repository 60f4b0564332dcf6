// SPDX-License-Identifier: MIT
#pragma once
// The steps a run goes through, in order: every repetition and foreach row of the
// setup, the steps and the teardown is one instance, with the variables it sees and
// its name. The engine runs them; the plan window lists them before they run.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "plan/plan.h"
#include "plan/planresult.h"
#include "plan/variables.h"

namespace quorvel::plan {

// One repetition or foreach row of a step.
struct TStepInstance {
  const TStep* step = nullptr;
  TStepPhase phase = TStepPhase::Steps;
  int i = 0;                                             // repetition from 1; 0: none
  const std::map<std::string, std::string>* row = nullptr;
  int rowNumber = 0;                                     // from 1; 0: none
};

// Captures taken so far, by name.
using TCaptures = std::map<std::string, std::string>;

class TSchedule {
 public:
  // The plan must outlive the schedule.
  explicit TSchedule(const TPlan& plan);

  const std::vector<TStepInstance>& Instances() const { return instances_; }
  std::size_t Size() const { return instances_.size(); }

  // A variable as the instance sees it: its foreach column, ${i}, a capture, a plan
  // variable; nullopt for one it does not know.
  std::optional<std::string> Lookup(const TStepInstance& instance, const std::string& name,
                                    const TCaptures& captures) const;
  TVariableLookup Variables(const TStepInstance& instance, const TCaptures& captures) const;

  // The instance's name: its "name:" with the variables expanded (as written when one
  // is unknown), else its command; " [i=N]" or " [row=N]" after it.
  std::string BaseName(const TStepInstance& instance, const TCaptures& captures) const;

 private:
  const TPlan& plan_;
  std::vector<TStepInstance> instances_;
};

// Names unique within a suite: CI systems keep only the first of equal names, so a
// name taken before gets " (2)", " (3)" ... Only the names' 64-bit hashes are kept (a
// long plan's names would cost more than its results); two names of equal hash are
// too unlikely to matter.
class TStepNamer {
 public:
  std::string Take(const std::string& name);

 private:
  std::unordered_set<std::size_t> used_;
};

}  // namespace quorvel::plan
