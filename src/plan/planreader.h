// SPDX-License-Identifier: MIT
#pragma once
// Reads a regression plan (YAML) into a TPlan. Every problem is reported with its
// place ("PLAN:LINE:COLUMN: message"), as many as can be found in one reading; a
// plan with problems is not to be run. Bad input never throws, crashes or hangs:
// unreadable YAML is one problem at the place the YAML parser names.
#include <map>
#include <string>
#include <vector>

#include "plan/plan.h"

namespace quorvel::plan {

struct TReadResult {
  TPlan plan;
  std::vector<TProblem> problems;
};

// `overrides` (NAME=VALUE of --var) replace or add plan variables. Included files and
// foreach CSV files are read relative to the folder of the file that names them; an
// include that leads back to a file on the way is refused.
TReadResult ReadPlanFile(const std::string& path, const std::map<std::string, std::string>& overrides = {});

// The same for plan text already in memory; `path` names it in problems and gives
// the folder for relative names.
TReadResult ReadPlanText(const std::string& text, const std::string& path,
                         const std::map<std::string, std::string>& overrides = {});

// "shop.plan.yaml" and "shop.yaml" give "shop".
std::string PlanNameOf(const std::string& path);

}  // namespace quorvel::plan
