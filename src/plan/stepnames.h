// SPDX-License-Identifier: MIT
#pragma once
// The steps a run reports, in the order they run (every repetition and foreach row a
// step of its own), and their names. A name is the same from run to run, so CI systems
// can follow a step's history: the loop's values (${i}, a foreach row's columns) and
// the plan's variables are filled in; values captured from answers are not.
#include <map>
#include <string>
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

// Setup, steps and teardown of the plan, each step once per repetition or row. The
// instances point into the plan, which must outlive them.
std::vector<TStepInstance> StepInstances(const TPlan& plan);

// One name per instance, in order: the step's name (its command when it has none) with
// ${i}, the row's columns and the plan's variables filled in, while a variable that any
// step of the plan captures stays "${NAME}" as written (as does a name whose variables
// cannot be filled); then " [i=N]" or " [row=N]". A name taken earlier gets " (2)",
// " (3)", ... Time and memory linear in the number of instances.
std::vector<std::string> StepNames(const TPlan& plan, const std::vector<TStepInstance>& instances);

}  // namespace quorvel::plan
