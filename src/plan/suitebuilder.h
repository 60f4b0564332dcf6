// SPDX-License-Identifier: MIT
#pragma once
// The suite of a run as its steps finish: the run's facts (plan, port, terminal
// file and its digest, start, host), each step's result in order, and the memory
// rule: a suite of at most fullDetailSteps steps keeps every step's frames and
// decoded answer; in a longer one only the first longSuiteDetail passed steps keep
// them, later passed steps keep their timings, outcome, status words and return code
// (about 0.75 KiB a step instead of 2.5). Failed, flaky and skipped steps always keep everything.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "plan/plan.h"
#include "plan/planresult.h"

namespace quorvel::plan {

struct TSuiteLimits {
  std::size_t fullDetailSteps = 10000;
  std::size_t longSuiteDetail = 1000;
  // False: each step is handed to stepDone and then only counted (unkeptSteps), so that
  // a run of any length takes the same memory; its reports take the steps as they come.
  bool keepSteps = true;
};

class TSuiteBuilder {
 public:
  using TStepDone = std::function<void(const TStepResult& step, int number, int total)>;

  // Starts a suite of `total` steps now on the port named `port` at `address`.
  void Begin(const TPlan& plan, const std::string& port, const std::string& address, std::size_t total,
             TSuiteLimits limits, TStepDone stepDone);
  // Milliseconds since the suite started.
  double Now() const;
  std::chrono::steady_clock::time_point Started() const { return started_; }

  // Takes a finished step (thinned by the memory rule) and tells stepDone.
  void Add(TStepResult step);
  // The port could not be opened or was lost: why.
  void SetPortError(std::string why) { suite_.portError = std::move(why); }
  // Ends the suite; `interrupted` when a cancel came.
  void End(bool interrupted);

  const TSuiteResult& Suite() const { return suite_; }
  TSuiteResult Take() { return std::move(suite_); }

 private:
  std::chrono::steady_clock::time_point started_;
  TSuiteResult suite_;
  std::size_t total_ = 0;
  std::size_t detailLimit_ = 0;  // passed steps that keep their frames and answer
  std::size_t passedWithDetail_ = 0;
  std::size_t reported_ = 0;     // steps added so far
  bool keepSteps_ = true;
  TStepDone stepDone_;
};

}  // namespace quorvel::plan
