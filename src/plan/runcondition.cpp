// SPDX-License-Identifier: MIT
#include "plan/runcondition.h"

#include "model/latin1.h"
#include "model/textnumbers.h"
#include "plan/expectations.h"

namespace quorvel::plan {
namespace {

constexpr const char* kForms = "text=TEXT, fiscal=TEXT, printer=TEXT, rc=N or field:NAME=VALUE";

std::optional<std::string> Latin1(const std::string& utf8, std::string& problem) {
  model::TLatin1Text latin1 = model::Latin1FromUtf8(utf8);
  if (latin1.Ok()) return std::move(latin1.bytes);
  problem = latin1.problem;
  return std::nullopt;
}

TExpectation ShowingText(bool fiscal, const std::string& text) {
  TExpectation expect;
  TWordExpectation word;
  word.has.push_back({text, {}});
  (fiscal ? expect.fiscal : expect.printer) = word;
  return expect;
}

}  // namespace

std::optional<TRunCondition> ParseRunCondition(const std::string& text, std::string& problem) {
  const auto equals = text.find('=');
  // The text is split at its first '=', so "field:a=b=c" has the key "field:a" and the value
  // "b=c". The check rejects a missing '=', an empty key, and an empty value such as "rc=". This
  // also keeps value->front() below valid.
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
    problem = "a condition is " + std::string(kForms) + ": " + text;
    return std::nullopt;
  }
  const std::string key = text.substr(0, equals);
  const std::optional<std::string> value = Latin1(text.substr(equals + 1), problem);
  if (!value) return std::nullopt;
  TRunCondition condition{text, {}};
  // "text=" yields two alternatives, one for each word, so a match on either panel meets it.
  // "fiscal=" and "printer=" each yield one.
  if (key == "text" || key == "fiscal" || key == "printer") {
    if (key != "printer") condition.alternatives.push_back(ShowingText(true, *value));
    if (key != "fiscal") condition.alternatives.push_back(ShowingText(false, *value));
  } else if (key == "rc") {
    const auto code = model::ParseDecimalInt32(*value);
    // A leading '+' is refused even when the number parses. Accepted codes run from 0 to 65535, so
    // "rc=65536" fails.
    if (!code || *code < 0 || *code > 0xFFFF || value->front() == '+') {
      problem = "rc= takes a return code from 0 to 65535: " + text;
      return std::nullopt;
    }
    TExpectation expect;
    expect.returnCodes.push_back(*code);
    condition.alternatives.push_back(expect);
  } else if (key.starts_with("field:") && key.size() > 6) {
    const std::optional<std::string> field = Latin1(key.substr(6), problem);
    if (!field) return std::nullopt;
    TExpectation expect;
    // A single answer check of the Equals kind on the named field, compared with the value.
    expect.answer.push_back({{*field, {}}, {{TCheckKind::Equals, {*value, {}}}}});
    condition.alternatives.push_back(expect);
  } else {
    problem = "a condition is " + std::string(kForms) + ": " + text;
    return std::nullopt;
  }
  return condition;
}

bool RunConditionMet(const TRunCondition& condition, const TStepResult& step) {
  if (!step.answer.answered) return false;
  TObservedExchange observed;
  observed.answer = &step.answer;
  // A condition has no variables of a plan: "${NAME}" stands for itself.
  const TVariableLookup asWritten = [](const std::string& name) -> std::optional<std::string> {
    return "${" + name + "}";
  };
  // The condition is met as soon as one alternative yields no failure. No plan variables apply, so
  // "${X}" is compared literally.
  for (const TExpectation& expect : condition.alternatives)
    if (!FirstFailure(expect, observed, asWritten, {})) return true;
  return false;
}

}  // namespace quorvel::plan
