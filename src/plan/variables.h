// SPDX-License-Identifier: MIT
#pragma once
// The variables of a plan inside its texts: "${NAME}" for a plan variable, a
// --var override, a capture, ${i} of a repetition or a column of a foreach row, and
// "${env:NAME}" for the environment.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::plan {

// The value of a variable by name; nullopt for a name it does not know.
using TVariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct TExpansion {
  std::string text;
  std::string problem;  // empty when every variable was known
};

// The text with every "${NAME}" replaced by lookup(NAME) and every "${env:NAME}" by the
// environment's NAME. The problem names the first unknown variable ("unknown variable
// ${x}"), an unset environment variable or an unclosed "${"; the text is then unusable.
TExpansion ExpandVariables(const std::string& text, const TVariableLookup& lookup);

}  // namespace quorvel::plan
