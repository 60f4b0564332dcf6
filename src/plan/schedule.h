// SPDX-License-Identifier: MIT
#pragma once
// The steps a run goes through, in order (TStepCursor), one at a time with its name
// (TStepNamer) and the variables it sees. The engine runs them; the plan window lists
// them, under the same names, before they run. Nothing is kept per step, so a run of
// any length (a step repeated forever included) takes the same memory.
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "plan/plan.h"
#include "plan/stepnames.h"
#include "plan/variables.h"

namespace quorvel::plan {

// Captures taken so far, by name.
using TCaptures = std::map<std::string, std::string>;

class TSchedule {
 public:
  // The plan must outlive the schedule.
  explicit TSchedule(const TPlan& plan);

  bool AtEnd() const { return cursor_.AtEnd(); }
  const TStepInstance& Current() const { return cursor_.Current(); }
  const std::string& CurrentName() const { return name_; }
  // The next step; LeaveStep: past the rest of the current step's repetitions.
  void Advance();
  void LeaveStep();
  // How many steps a run goes through; nullopt when one repeats forever.
  std::optional<std::size_t> Size() const { return size_; }

  // A variable as the instance sees it: its foreach column, ${i}, a capture, a plan
  // variable; nullopt for one it does not know.
  std::optional<std::string> Lookup(const TStepInstance& instance, const std::string& name,
                                    const TCaptures& captures) const;
  // The same as a lookup; the instance and the captures must outlive it.
  TVariableLookup Variables(const TStepInstance& instance, const TCaptures& captures) const;

 private:
  void NameCurrent();

  const TPlan& plan_;
  TStepCursor cursor_;
  TStepNamer namer_;
  std::string name_;
  std::optional<std::size_t> size_;
};

}  // namespace quorvel::plan
