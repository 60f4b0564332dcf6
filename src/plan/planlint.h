// SPDX-License-Identifier: MIT
#pragma once
// The checks of a plan against its terminal file, without a printer: every step's
// command and fields, the values typed into them, the status texts and answer
// fields of its expectations, its captures and the variables its texts use.
#include <vector>

#include "model/inimemory.h"
#include "plan/plan.h"

namespace quorvel::plan {

// Every problem of the plan's steps against the file, in step order. A value that
// uses a capture is checked when it runs, not here.
std::vector<TProblem> LintPlan(const TPlan& plan, const model::TIniMemory& terminal);

// Reads the plan's terminal file and lints against it; a file that cannot be read
// is one problem at the plan's "terminal" entry.
std::vector<TProblem> LintPlanFile(const TPlan& plan);

}  // namespace quorvel::plan
