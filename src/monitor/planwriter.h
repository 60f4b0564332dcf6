// SPDX-License-Identifier: MIT
#pragma once
// What a monitored session saw, written as a regression plan: one step per command
// that was named and answered, with the fields the application typed (by caption) and
// the observed return code and status texts as expectations. Qt-free.
#include <string>
#include <vector>

#include "monitor/monitordecoder.h"

namespace quorvel::monitor {

// The plan's YAML text for `terminalPath` (read as `file` with `general`). A field gets
// the text that, typed into its control, sends the bytes seen: the bytes as the answer
// page would show them (2.50 for a currency sent as 0000000250), or as they came; each
// is checked by typing it through the form's rules. Left out of a step: the command
// field, fields whose starting content sends the same bytes, read-only fields and
// date and time controls (the form keeps or picks those itself); a field no typed text
// gives is named in a comment instead. A field whose caption is shared or empty is
// named by its number. A fiscal-line command becomes a step of its own, in the order
// the commands were seen, expecting the data of its final answer frame or a NAK.
std::string PlanText(const std::string& terminalPath, const model::TIniMemory& file,
                     const model::TGeneralSettings& general, const std::vector<TObservedExchange>& exchanges);

}  // namespace quorvel::monitor
