// SPDX-License-Identifier: MIT
#include "plan/planresult.h"

#include <algorithm>

namespace quorvel::plan {

const char* OutcomeName(TStepOutcome outcome) {
  switch (outcome) {
    case TStepOutcome::Passed: return "passed";
    case TStepOutcome::Failed: return "failed";
    case TStepOutcome::Skipped: return "skipped";
    case TStepOutcome::Flaky: return "flaky";
    case TStepOutcome::Interrupted: return "interrupted";
  }
  return "failed";
}

const char* PhaseName(TStepPhase phase) {
  switch (phase) {
    case TStepPhase::Setup: return "setup";
    case TStepPhase::Steps: return "steps";
    case TStepPhase::Teardown: return "teardown";
  }
  return "steps";
}

int TSuiteResult::Count(TStepOutcome outcome) const {
  return static_cast<int>(std::count_if(steps.begin(), steps.end(),
                                        [outcome](const TStepResult& step) { return step.outcome == outcome; })) +
         unkeptSteps[static_cast<std::size_t>(outcome)];
}

std::size_t TSuiteResult::StepTotal() const {
  std::size_t total = steps.size();
  for (const int count : unkeptSteps) total += static_cast<std::size_t>(count);
  return total;
}

TStepOutcome TSuiteResult::Outcome() const {
  if (interrupted) return TStepOutcome::Interrupted;
  if (!portError.empty() || Count(TStepOutcome::Failed) > 0) return TStepOutcome::Failed;
  return TStepOutcome::Passed;
}

}  // namespace quorvel::plan
