// SPDX-License-Identifier: MIT
#include "plan/stepnames.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "plan/variables.h"

namespace quorvel::plan {
namespace {

std::set<std::string> CapturedNames(const TPlan& plan) {
  std::set<std::string> names;
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list)
      for (const TCapture& capture : step.captures) names.insert(capture.name);
  return names;
}

bool Repeats(const TStep& step) { return step.repeat > 0 || step.repeatsForever; }

// Stand for the values of a loop in a name's pattern: any text (a foreach row's column)
// and a number (${i}, the number in a loop's mark). A name that holds either character
// itself is taken to meet every other name.
constexpr char kAnyText = '\0';
constexpr char kNumber = '\1';

// The step's name with its variables filled in, before the loop's mark and before it is
// made unique. With `anyLoopValue`, a value of the loop is kNumber (${i} of a repeated
// step) or kAnyText (a column of a foreach step's rows): the pattern of all its names.
std::string NameText(const TPlan& plan, const std::set<std::string>& captured, const TStepInstance& instance,
                     bool anyLoopValue = false) {
  const TStep& step = *instance.step;
  if (!step.name) return step.send.text;
  const auto lookup = [&](const std::string& variable) -> std::optional<std::string> {
    if (anyLoopValue && step.foreach &&
        std::any_of(step.rows.begin(), step.rows.end(), [&](const auto& row) { return row.contains(variable); }))
      return std::string(1, kAnyText);
    if (anyLoopValue && Repeats(step) && variable == "i") return std::string(1, kNumber);
    if (instance.row)
      if (const auto found = instance.row->find(variable); found != instance.row->end()) return found->second;
    if (instance.i > 0 && variable == "i") return std::to_string(instance.i);
    if (captured.contains(variable)) return "${" + variable + "}";
    if (const auto found = plan.variables.find(variable); found != plan.variables.end()) return found->second.text;
    return std::nullopt;
  };
  const TExpansion expansion = ExpandVariables(step.name->text, lookup);
  return expansion.problem.empty() ? expansion.text : step.name->text;
}

std::string LoopMark(const TStepInstance& instance) {
  if (instance.i > 0) return " [i=" + std::to_string(instance.i) + "]";
  if (instance.row) return " [row=" + std::to_string(instance.rowNumber) + "]";
  return {};
}

// Every name a step of the plan can be given before it is made unique: its name with
// kNumber and kAnyText for the loop's values, and the loop's mark. A plain step's pattern
// is its name; a repeated step's "Sell ${i}" is "Sell # [i=#]" (# a number), a foreach
// step's mark is " [row=#]". Nullopt: the name holds a character of the pattern's own.
std::optional<std::string> NamePattern(const TPlan& plan, const std::set<std::string>& captured,
                                       const TStep& step) {
  if (NameText(plan, captured, {&step}).find_first_of(std::string_view("\0\1", 2)) != std::string::npos)
    return std::nullopt;
  std::string pattern = NameText(plan, captured, {&step}, true);
  if (Repeats(step)) pattern += std::string(" [i=") + kNumber + "]";
  else if (step.foreach) pattern += std::string(" [row=") + kNumber + "]";
  return pattern;
}

// One element of a pattern: a character, a digit, or a run (maybe empty) of digits or
// of any characters. A number is a digit and a run of digits.
struct TPatternElement {
  enum class TKind { Char, Digit, Digits, AnyText } kind;
  char c = 0;
  bool Repeats() const { return kind == TKind::Digits || kind == TKind::AnyText; }
};

std::vector<TPatternElement> Elements(std::string_view pattern) {
  using TKind = TPatternElement::TKind;
  std::vector<TPatternElement> elements;
  for (const char c : pattern) {
    if (c == kAnyText) elements.push_back({TKind::AnyText});
    else if (c == kNumber) elements.push_back({TKind::Digit}), elements.push_back({TKind::Digits});
    else elements.push_back({TKind::Char, c});
  }
  return elements;
}

// Whether one character can be taken by both elements.
bool ShareACharacter(const TPatternElement& a, const TPatternElement& b) {
  using TKind = TPatternElement::TKind;
  const auto digits = [](const TPatternElement& e) { return e.kind == TKind::Digit || e.kind == TKind::Digits; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (a.kind == TKind::AnyText || b.kind == TKind::AnyText) return true;
  if (digits(a) && digits(b)) return true;
  if (digits(a)) return isDigit(b.c);
  if (digits(b)) return isDigit(a.c);
  return a.c == b.c;
}

// Whether some name fits both patterns: both are walked at once, character by character,
// through every pair of places in them (at most (|a| + 1) x (|b| + 1)).
bool PatternsMeet(std::string_view a, std::string_view b) {
  if (a.find_first_of(std::string_view("\0\1", 2)) == std::string_view::npos &&
      b.find_first_of(std::string_view("\0\1", 2)) == std::string_view::npos)
    return a == b;
  const std::vector<TPatternElement> x = Elements(a), y = Elements(b);
  const std::size_t width = y.size() + 1;
  std::vector<bool> seen((x.size() + 1) * width);
  std::vector<std::pair<std::size_t, std::size_t>> places{{0, 0}};
  const auto reach = [&](std::size_t i, std::size_t j) {
    if (!seen[i * width + j]) seen[i * width + j] = true, places.push_back({i, j});
  };
  seen[0] = true;
  while (!places.empty()) {
    const auto [i, j] = places.back();
    places.pop_back();
    if (i == x.size() && j == y.size()) return true;
    // A run may end without taking a character.
    if (i < x.size() && x[i].Repeats()) reach(i + 1, j);
    if (j < y.size() && y[j].Repeats()) reach(i, j + 1);
    // Both take one character; a run stays where it is.
    if (i < x.size() && j < y.size() && ShareACharacter(x[i], y[j]))
      reach(x[i].Repeats() ? i : i + 1, y[j].Repeats() ? j : j + 1);
  }
  return false;
}

// Whether two instances of the plan could be given the same name. The names of one step
// all differ (a repetition's or a row's mark holds its number), so two instances meet
// only when the name patterns of two steps share a name: "Sell ${i}" and "Status ${i}"
// never do, two steps named "Sell" or "Sell ${i}" and "Sell 2" can.
bool NamesCanMeet(const TPlan& plan, const std::set<std::string>& captured) {
  std::unordered_set<std::string> names;  // of plain steps: they meet only their equal
  std::vector<std::string> patterns;      // of loops
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list) {
      if (step.foreach && step.rows.empty()) continue;  // no instance at all
      std::optional<std::string> pattern = NamePattern(plan, captured, step);
      if (!pattern) return true;
      const bool loop = Repeats(step) || step.foreach;
      if (!loop && names.contains(*pattern)) return true;
      for (const std::string& earlier : patterns)
        if (PatternsMeet(earlier, *pattern)) return true;
      if (loop)
        for (const std::string& name : names)
          if (PatternsMeet(*pattern, name)) return true;
      (loop ? patterns.push_back(std::move(*pattern)) : static_cast<void>(names.insert(std::move(*pattern))));
    }
  return false;
}

}  // namespace

TStepCursor::TStepCursor(const TPlan& plan) : plan_(plan) { Settle(); }

const std::vector<TStep>& TStepCursor::List(std::size_t list) const {
  return list == 0 ? plan_.setup : list == 1 ? plan_.steps : plan_.teardown;
}

void TStepCursor::Settle() {
  for (; list_ < kLists; ++list_, step_ = 0) {
    const std::vector<TStep>& steps = List(list_);
    for (; step_ < steps.size(); ++step_) {
      const TStep& step = steps[step_];
      if (step.foreach && step.rows.empty()) continue;
      current_ = {&step, static_cast<TStepPhase>(list_), Repeats(step) ? 1 : 0,
                  step.foreach ? &step.rows.front() : nullptr, step.foreach ? 1 : 0};
      return;
    }
  }
  current_ = {};
}

void TStepCursor::Advance() {
  if (AtEnd()) return;
  const TStep& step = *current_.step;
  if (step.repeatsForever || (step.repeat > 0 && current_.i < step.repeat)) {
    ++current_.i;
    return;
  }
  if (step.foreach && static_cast<std::size_t>(current_.rowNumber) < step.rows.size()) {
    current_.row = &step.rows[static_cast<std::size_t>(current_.rowNumber)];
    ++current_.rowNumber;
    return;
  }
  LeaveStep();
}

void TStepCursor::LeaveStep() {
  if (AtEnd()) return;
  ++step_;
  Settle();
}

std::optional<std::size_t> TStepCursor::Count(const TPlan& plan) {
  std::size_t count = 0;
  for (const auto* list : {&plan.setup, &plan.steps, &plan.teardown})
    for (const TStep& step : *list) {
      if (step.repeatsForever) return std::nullopt;
      count += step.repeat > 0 ? static_cast<std::size_t>(step.repeat) : step.foreach ? step.rows.size() : 1;
    }
  return count;
}

TStepNamer::TStepNamer(const TPlan& plan)
    : plan_(plan), captured_(CapturedNames(plan)), remember_(NamesCanMeet(plan, captured_)) {}

std::string TStepNamer::Name(const TStepInstance& instance) {
  std::string name = NameText(plan_, captured_, instance) + LoopMark(instance);
  if (!remember_ || taken_.insert(name).second) return name;
  int& copy = nextCopy_.try_emplace(name, 2).first->second;
  std::string numbered;
  do {
    numbered = name + " (" + std::to_string(copy++) + ")";
  } while (!taken_.insert(numbered).second);
  return numbered;
}

std::vector<TStepInstance> StepInstances(const TPlan& plan) {
  std::vector<TStepInstance> instances;
  for (TStepCursor cursor(plan); !cursor.AtEnd();) {
    instances.push_back(cursor.Current());
    if (cursor.Current().step->repeatsForever) cursor.LeaveStep();
    else cursor.Advance();
  }
  return instances;
}

std::vector<std::string> StepNames(const TPlan& plan, const std::vector<TStepInstance>& instances) {
  TStepNamer namer(plan);
  std::vector<std::string> names;
  names.reserve(instances.size());
  for (const TStepInstance& instance : instances) names.push_back(namer.Name(instance));
  return names;
}

}  // namespace quorvel::plan
