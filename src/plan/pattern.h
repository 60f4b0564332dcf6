// SPDX-License-Identifier: MIT
#pragma once
// The regular expressions of plans ("matches"): RE2's syntax, matched byte by byte
// (Latin-1) in time linear in the text and without recursion on it, so no pattern
// and no answer can hang a run or overflow its stack. What RE2 cannot take
// (back-references, look-arounds, a pattern too large to compile) is refused.
#include <optional>
#include <string>

namespace quorvel::plan {

// Why `pattern` cannot be used ("not a regular expression: (a)\1: invalid escape
// sequence: \1"); nullopt when it can.
std::optional<std::string> PatternProblem(const std::string& pattern);

// Whether `pattern` matches somewhere in `text`; nullopt, with the reason in
// `problem`, when the pattern is refused.
std::optional<bool> PatternFound(const std::string& pattern, const std::string& text, std::string& problem);

}  // namespace quorvel::plan
