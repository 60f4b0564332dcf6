// SPDX-License-Identifier: MIT
#include "plan/plan.h"

#include <cstdlib>
#include <regex>
#include <unordered_map>

namespace quorvel::plan {

std::string ProblemLine(const TProblem& problem) {
  const std::string file = problem.mark.file ? *problem.mark.file : std::string("plan");
  if (problem.mark.line <= 0) return file + ": " + problem.message;
  return file + ":" + std::to_string(problem.mark.line) + ":" + std::to_string(problem.mark.column) + ": " +
         problem.message;
}

const char* ErrorKindName(TErrorKind kind) {
  switch (kind) {
    case TErrorKind::Deadline: return "deadline";
    case TErrorKind::NoAnswer: return "no answer";
    case TErrorKind::Nak: return "nak";
    case TErrorKind::Closed: return "closed";
    case TErrorKind::Any: return "any";
  }
  return "any";
}

// Problems count as repeats by message alone; the kept one keeps its first mark. Messages A, B, A,
// A give A " (and 2 more like it)", then B.
std::vector<TProblem> WithoutRepeats(const std::vector<TProblem>& problems) {
  std::vector<TProblem> kept;
  std::vector<std::size_t> repeats;
  std::unordered_map<std::string, std::size_t> firstOf;  // message -> index in kept
  for (const TProblem& problem : problems) {
    // try_emplace leaves an existing entry alone, so firstOf keeps the index of the first
    // occurrence.
    const auto [found, isNew] = firstOf.try_emplace(problem.message, kept.size());
    if (!isNew) {
      ++repeats[found->second];
      continue;
    }
    kept.push_back(problem);
    repeats.push_back(0);
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (repeats[i] > 0) kept[i].message += " (and " + std::to_string(repeats[i]) + " more like it)";
  return kept;
}

std::optional<double> ParseDurationMs(const std::string& text) {
  // regex_match needs the whole text to fit: up to nine integer digits, up to six decimals, no
  // sign and no spaces.
  static const std::regex kDuration(R"(([0-9]{1,9})(\.[0-9]{1,6})?(ms|s|m|h))");
  std::smatch match;
  if (!std::regex_match(text, match, kDuration)) return std::nullopt;
  // The integer and fraction parts are joined before parsing: "1" and ".5" give 1.5, so "1.5s"
  // gives 1500.
  const double number = std::strtod((match[1].str() + match[2].str()).c_str(), nullptr);
  const std::string unit = match[3].str();
  return unit == "ms" ? number : unit == "s" ? number * 1000 : unit == "m" ? number * 60000 : number * 3600000;
}

std::vector<TProblem> EndlessStepProblems(const TPlan& plan, bool limited) {
  std::vector<TProblem> problems;
  // "repeat: forever" in setup or teardown is a problem whether or not the run is limited.
  for (const auto* list : {&plan.setup, &plan.teardown})
    for (const TStep& step : *list)
      if (step.forever)
        problems.push_back({step.repeatMark, "\"repeat: forever\" belongs in \"steps\": setup and teardown end"});
  if (!limited)
    for (const TStep& step : plan.steps)
      if (step.forever)
        problems.push_back({step.repeatMark, "\"repeat: forever\" needs a limit of the run: --duration or --until"});
  return problems;
}

}  // namespace quorvel::plan
