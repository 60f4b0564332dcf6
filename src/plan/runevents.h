// SPDX-License-Identifier: MIT
#pragma once
// A run as it happens, for whoever takes its results as they come (the reports of a
// long run): each suite's start, each step as it finishes, each suite's end and the
// run's end. One method, appended to the run; the run calls its listeners one at a
// time, also when several ports run at the same time. Qt-free.
#include <string>

#include "plan/planresult.h"

namespace quorvel::plan {

struct TRunEvent {
  enum class TKind { SuiteBegun, StepDone, SuiteEnded, RunEnded };
  TKind kind = TKind::StepDone;
  // The suite's place in the run's reports, from 0, the same for all of its events.
  int suite = 0;
  // SuiteBegun: its facts (plan, port, start); SuiteEnded: whole, with its counts, its
  // steps kept or not. nullptr for RunEnded.
  const TSuiteResult* suiteResult = nullptr;
  const TStepResult* step = nullptr;  // StepDone
  int number = 0;                     // StepDone: the step's number in its suite, from 1
  // RunEnded: why the run ended.
  TRunEndReason endReason;
};

class TRunListener {
 public:
  virtual ~TRunListener() = default;
  virtual void OnRunEvent(const TRunEvent& event) = 0;
};

}  // namespace quorvel::plan
