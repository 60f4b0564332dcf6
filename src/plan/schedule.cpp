// SPDX-License-Identifier: MIT
#include "plan/schedule.h"

namespace quorvel::plan {

// size_ is counted once, here, from the whole plan. NameCurrent runs now so that the first step's
// name is ready before any Advance.
TSchedule::TSchedule(const TPlan& plan)
    : plan_(plan), cursor_(plan), namer_(plan), size_(TStepCursor::Count(plan)) {
  NameCurrent();
}

// The name is empty past the end. Name is called once for each instance the cursor reaches; the
// namer records the names it gives, so naming one instance twice could give the second call a "
// (2)".
void TSchedule::NameCurrent() { name_ = cursor_.AtEnd() ? std::string() : namer_.Name(cursor_.Current()); }

void TSchedule::Advance() {
  cursor_.Advance();
  NameCurrent();
}

void TSchedule::LeaveStep() {
  cursor_.LeaveStep();
  NameCurrent();
}

std::optional<std::string> TSchedule::Lookup(const TStepInstance& instance, const std::string& name,
                                             const TCaptures& captures) const {
  // Lookup order decides who wins. A foreach row's column comes first, so a column named "i" hides
  // the repetition number; then ${i}, then captures, then plan variables.
  if (instance.row)
    if (const auto found = instance.row->find(name); found != instance.row->end()) return found->second;
  // ${i} exists only for a repeated step: i is 0 for every other step.
  if (instance.i > 0 && name == "i") return std::to_string(instance.i);
  if (const auto found = captures.find(name); found != captures.end()) return found->second;
  if (const auto found = plan_.variables.find(name); found != plan_.variables.end()) return found->second.text;
  return std::nullopt;
}

TVariableLookup TSchedule::Variables(const TStepInstance& instance, const TCaptures& captures) const {
  // The lambda holds references, so the instance and the captures must outlive every call to it.
  return [this, &instance, &captures](const std::string& name) { return Lookup(instance, name, captures); };
}

}  // namespace quorvel::plan
