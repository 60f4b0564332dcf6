// SPDX-License-Identifier: MIT
#include "plan/pattern.h"

#include <re2/re2.h>

#include "plan/plan.h"

namespace quorvel::plan {
namespace {

// Latin-1 makes RE2 match byte by byte, so printer bytes that are not valid UTF-8 can still be
// matched; errors are not logged but returned through error().
RE2::Options PatternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

// The compiled pattern, or nullopt with the reason.
std::optional<std::string> Compile(const std::string& pattern, std::unique_ptr<RE2>& compiled) {
  // The length is checked before RE2 sees the pattern, so an overlong one is never compiled.
  if (pattern.size() > kMaxRegexLength)
    return "a regular expression of at most " + std::to_string(kMaxRegexLength) + " characters, not " +
           std::to_string(pattern.size());
  compiled = std::make_unique<RE2>(pattern, PatternOptions());
  if (compiled->ok()) return std::nullopt;
  return "not a regular expression: " + pattern + ": " + compiled->error();
}

}  // namespace

std::optional<std::string> PatternProblem(const std::string& pattern) {
  std::unique_ptr<RE2> compiled;
  return Compile(pattern, compiled);
}

std::optional<bool> PatternFound(const std::string& pattern, const std::string& text, std::string& problem) {
  std::unique_ptr<RE2> compiled;
  // The pattern is compiled again on every call; nothing is cached between calls.
  if (auto refused = Compile(pattern, compiled)) {
    problem = std::move(*refused);
    return std::nullopt;
  }
  // PartialMatch succeeds when the pattern matches anywhere in the text, not only the whole of it.
  return RE2::PartialMatch(text, *compiled);
}

}  // namespace quorvel::plan
