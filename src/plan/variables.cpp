// SPDX-License-Identifier: MIT
#include "plan/variables.h"

#include <cstdlib>

#include "model/textnumbers.h"

namespace quorvel::plan {
namespace {

constexpr const char* kEnvPrefix = "env:";

// A name as a problem names it: as written, or cut like any long value in a message.
std::string NameText(const std::string& name) {
  // Short names appear as written; longer ones are cut as QuotedForMessage does.
  return name.size() <= model::kQuotedLength ? name : model::QuotedForMessage(name);
}

}  // namespace

TExpansion ExpandVariables(const std::string& text, const TVariableLookup& lookup) {
  TExpansion expansion;
  std::size_t at = 0;
  // The scan runs over the original text, resuming after each "}". A filled-in value is never
  // scanned again, so a value that contains "${" stays literal. For example, "a${x}b" with x = "1"
  // gives "a1b".
  while (at < text.size()) {
    const std::size_t open = text.find("${", at);
    if (open == std::string::npos) break;
    expansion.text.append(text, at, open - at);
    // The name runs to the first "}", so nested braces are not supported: "${a{b}" names "a{b".
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string::npos) {
      expansion.problem = "unclosed ${ in " + model::QuotedForMessage(text);
      // On any problem, text holds only what was expanded before it.
      return expansion;
    }
    const std::string name = text.substr(open + 2, close - open - 2);
    if (name.starts_with(kEnvPrefix)) {
      // substr(4) drops the four characters of the "env:" prefix.
      const char* value = std::getenv(name.substr(4).c_str());
      if (!value) {
        expansion.problem = "environment variable " + NameText(name.substr(4)) + " is not set";
        return expansion;
      }
      expansion.text += value;
    } else if (const auto value = lookup ? lookup(name) : std::nullopt) {
      expansion.text += *value;
    } else {
      expansion.problem = "unknown variable " + NameText("${" + name + "}");
      return expansion;
    }
    at = close + 1;
  }
  // This copies the text after the last variable, or all of it when there is none.
  if (at < text.size()) expansion.text.append(text, at, std::string::npos);
  return expansion;
}

}  // namespace quorvel::plan
