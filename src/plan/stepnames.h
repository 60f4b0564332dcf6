// SPDX-License-Identifier: MIT
#pragma once
// The steps a run reports, in the order they run (every repetition and foreach row a
// step of its own), and their names. A name is the same from run to run, so CI systems
// can follow a step's history: the loop's values (${i}, a foreach row's columns) and
// the plan's variables are filled in; values captured from answers are not.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plan/plan.h"
#include "plan/planresult.h"

namespace quorvel::plan {

// One repetition or foreach row of a step of the plan.
struct TStepInstance {
  const TStep* step = nullptr;
  TStepPhase phase = TStepPhase::Steps;
  int i = 0;                                        // repetition from 1; 0: none
  const std::map<std::string, std::string>* row = nullptr;
  int rowNumber = 0;                                // from 1; 0: no foreach
};

// Goes through setup, steps and teardown of the plan, each step once per repetition or
// row, one instance at a time: nothing is kept per instance, so a plan of a million
// repetitions (or of "repeat: forever") takes the memory of one. The plan must outlive it.
class TStepCursor {
 public:
  explicit TStepCursor(const TPlan& plan);
  bool AtEnd() const { return list_ >= kLists; }
  const TStepInstance& Current() const { return current_; }
  // The next instance.
  void Advance();
  // Past the rest of the current step's repetitions or rows (a "repeat: forever" that a
  // limit of the run ends).
  void LeaveStep();
  // Instances of the whole plan; nullopt when a step repeats forever.
  static std::optional<std::size_t> Count(const TPlan& plan);

 private:
  static constexpr std::size_t kLists = 3;
  const std::vector<TStep>& List(std::size_t list) const;
  // The first instance at or after (list_, step_), repetition 1.
  void Settle();

  const TPlan& plan_;
  std::size_t list_ = 0;
  std::size_t step_ = 0;
  TStepInstance current_;
};

// The names of the instances, given in order: the step's name (its command when it has
// none) with ${i}, the row's columns and the plan's variables filled in, while a variable
// that any step of the plan captures stays "${NAME}" as written (as does a name whose
// variables cannot be filled); then " [i=N]" or " [row=N]". A name taken earlier gets
// " (2)", " (3)", ... Names taken are remembered only when two steps of the plan could
// give the same name, judged by the fixed texts of their names around the loop's values
// ("Sell ${i}" and "Status ${i}" never meet): the names of one repeated step all differ,
// so a plan whose steps cannot meet is named in the memory of one instance.
class TStepNamer {
 public:
  explicit TStepNamer(const TPlan& plan);
  std::string Name(const TStepInstance& instance);
  // Whether the names given are remembered: some two steps of the plan could meet.
  bool RemembersNames() const { return remember_; }

 private:
  const TPlan& plan_;
  std::set<std::string> captured_;
  bool remember_ = true;
  std::unordered_set<std::string> taken_;
  // Per base name, the number its next copy tries first: a thousand copies of one name
  // cost a thousand tries, not half a million.
  std::unordered_map<std::string, int> nextCopy_;
};

// Every instance of the plan (a step repeated forever once), for a plan of known length.
// They point into the plan, which must outlive them.
std::vector<TStepInstance> StepInstances(const TPlan& plan);

// One name per instance, in order (TStepNamer). Time and memory linear in the number of
// instances.
std::vector<std::string> StepNames(const TPlan& plan, const std::vector<TStepInstance>& instances);

}  // namespace quorvel::plan
