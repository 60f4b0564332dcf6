// SPDX-License-Identifier: MIT
#pragma once
// A condition on a step's answer that ends a run (`run --until`), checked by the same
// rule as a step's expectations (FirstFailure): the condition is met when the answer
// would meet the expectation it stands for.
//   text=TEXT          a status panel of either word shows TEXT ("Fiscal memory full")
//   fiscal=TEXT        a panel of the fiscal word shows TEXT; printer=TEXT the same
//   rc=N               the return code is N
//   field:NAME=VALUE   the answer field NAME (caption or number) shows VALUE (numbers
//                      compared as numbers, as in "expect: answer:")
// Texts are UTF-8 (as in a plan) and compared as the terminal file's Latin-1.
#include <optional>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "plan/planresult.h"

namespace quorvel::plan {

struct TRunCondition {
  std::string text;                        // as given
  std::vector<TExpectation> alternatives;  // met when any of them holds
};

// The condition of `text`, or nullopt with `problem` saying what is wrong.
std::optional<TRunCondition> ParseRunCondition(const std::string& text, std::string& problem);

// Whether the step's answer meets the condition; a step without an answer never does.
bool RunConditionMet(const TRunCondition& condition, const TStepResult& step);

}  // namespace quorvel::plan
