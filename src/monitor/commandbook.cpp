// SPDX-License-Identifier: MIT
#include "monitor/commandbook.h"

#include "model/commandform.h"
#include "model/sendtext.h"

namespace quorvel::monitor {

TCommandBook::TCommandBook(const model::TIniMemory& file, const model::TGeneralSettings& general) {
  for (const std::string& group : model::ReadGroups(file)) {
    for (const std::string& command : model::ReadGroupCommands(file, group)) {
      try {
        model::TCommandForm form = model::LoadCommandForm(file, group, command);
        if (model::IsDgiCommand(form.definition) || form.definition.Fields.empty()) continue;
        const auto bytes =
            model::FieldBytes(form.definition.Fields.front(), form.entries.front(), general.InputDateFormat);
        if (!bytes) continue;
        byCommand_.emplace(*bytes, TKnownCommand{group + "/" + command, form.section, std::move(form.definition)});
      } catch (const std::exception&) {
        // A record the window could not read: frames of it stay unnamed.
      }
    }
  }
}

const TKnownCommand* TCommandBook::Find(const std::string& commandField) const {
  const auto [first, last] = byCommand_.equal_range(commandField);
  if (first == last || std::next(first) != last) return nullptr;
  return &first->second;
}

}  // namespace quorvel::monitor
