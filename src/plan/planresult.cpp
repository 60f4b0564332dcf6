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
  // Only a value outside the five enumerators reaches this line, and it is named "failed".
  return "failed";
}

const char* PhaseName(TStepPhase phase) {
  switch (phase) {
    case TStepPhase::Setup: return "setup";
    case TStepPhase::Steps: return "steps";
    case TStepPhase::Teardown: return "teardown";
  }
  // Only a value outside the three phases reaches this line, and it is named "steps".
  return "steps";
}

// The kept steps of `outcome` plus the count stored for it in unkeptSteps, which is indexed by the
// enumerator's value. For example, Flaky reads unkeptSteps[3]. This relies on the array's five
// slots following TStepOutcome's order.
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
  // Interruption comes before failure. Flaky and Skipped steps alone leave the suite Passed.
  if (interrupted) return TStepOutcome::Interrupted;
  if (!portError.empty() || Count(TStepOutcome::Failed) > 0) return TStepOutcome::Failed;
  return TStepOutcome::Passed;
}

const char* RunEndName(TRunEnd end) {
  switch (end) {
    case TRunEnd::PlanDone: return "plan done";
    case TRunEnd::Duration: return "duration";
    case TRunEnd::ConditionMet: return "condition met";
    case TRunEnd::Interrupted: return "interrupted";
    case TRunEnd::PortLost: return "port lost";
  }
  return "plan done";
}

std::string RunEndText(const TRunEndReason& reason) {
  switch (reason.end) {
    case TRunEnd::PlanDone: return "the plan ran to its end";
    case TRunEnd::Duration: return "the run's time was up";
    case TRunEnd::ConditionMet:
      return "the condition " + reason.condition + " was met on printer " + reason.port + " at step " +
             std::to_string(reason.number) + " \"" + reason.step + "\"";
    case TRunEnd::Interrupted: return "the run was interrupted";
    case TRunEnd::PortLost: return "a port was lost";
  }
  return {};
}

// Interrupted in any suite wins whatever the order of suites. PortLost is taken only while the
// reason is still PlanDone, so suites [port error, interrupted] end as Interrupted. Duration and
// ConditionMet never come from here, and the condition fields stay empty.
TRunEndReason RunEndOf(const TRunResult& run) {
  TRunEndReason reason;
  for (const TSuiteResult& suite : run.suites) {
    if (suite.interrupted) reason.end = TRunEnd::Interrupted;
    else if (!suite.portError.empty() && reason.end == TRunEnd::PlanDone) reason.end = TRunEnd::PortLost;
  }
  return reason;
}

}  // namespace quorvel::plan
