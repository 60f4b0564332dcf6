// SPDX-License-Identifier: MIT
#include "monitor/commandbook.h"

#include <algorithm>

#include "model/commandform.h"
#include "model/sendtext.h"

namespace quorvel::monitor {

// The books are multimaps, so commands that send the same bytes are all kept. The lookups then see
// the duplicates and refuse to name them.
TCommandBook::TCommandBook(const model::TIniMemory& file, const model::TGeneralSettings& general) {
  for (const std::string& group : model::ReadGroups(file)) {
    for (const std::string& command : model::ReadGroupCommands(file, group)) {
      try {
        model::TCommandForm form = model::LoadCommandForm(file, group, command);
        // A command with no fields has nothing to key it by.
        if (form.definition.Fields.empty()) continue;
        const auto bytes =
            model::FieldBytes(form.definition.Fields.front(), form.entries.front(), general.InputDateFormat);
        // A first field whose default entry gives no bytes cannot be recognised on the line, so
        // its command is left out.
        if (!bytes) continue;
        // The fiscal-line commands go to their own book, because FindDgi matches them by prefix
        // rather than by equality.
        auto& book = model::IsDgiCommand(form.definition) ? dgiByCommand_ : byCommand_;
        book.emplace(*bytes, TKnownCommand{group + "/" + command, form.section, std::move(form.definition), *bytes});
      } catch (const std::exception&) {
        // A record the window could not read: frames of it stay unnamed.
      }
    }
  }
}

const TKnownCommand* TCommandBook::Find(const std::string& commandField) const {
  const auto [first, last] = byCommand_.equal_range(commandField);
  // Two or more commands with these exact bytes make the frame ambiguous, so it stays unnamed.
  if (first == last || std::next(first) != last) return nullptr;
  return &first->second;
}

namespace {

// The commands whose bytes no other command of the book shares.
std::vector<const TKnownCommand*> Unshared(const std::multimap<std::string, TKnownCommand>& book) {
  std::vector<const TKnownCommand*> unshared;
  // upper_bound jumps to the next distinct key, so each key is visited once, in the multimap's
  // byte order.
  for (auto at = book.begin(); at != book.end(); at = book.upper_bound(at->first))
    if (book.count(at->first) == 1) unshared.push_back(&at->second);
  return unshared;
}

}  // namespace

std::vector<const TKnownCommand*> TCommandBook::HostCommands() const { return Unshared(byCommand_); }

std::vector<const TKnownCommand*> TCommandBook::DgiCommands() const {
  std::vector<const TKnownCommand*> commands = Unshared(dgiByCommand_);
  // The sort is stable, so commands of equal length stay in byte order.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const TKnownCommand* a, const TKnownCommand* b) { return a->bytes.size() > b->bytes.size(); });
  return commands;
}

const TKnownCommand* TCommandBook::FindDgi(const std::string& data) const {
  const TKnownCommand* found = nullptr;
  std::size_t foundLength = 0;
  bool tie = false;
  // Every entry is scanned, shared keys included. Two entries with the same bytes that match tie
  // with each other, unless a longer match follows.
  for (const auto& [command, known] : dgiByCommand_) {
    if (command.size() > data.size() || data.compare(0, command.size(), command) != 0) continue;
    if (found && command.size() == foundLength) {
      tie = true;
    } else if (!found || command.size() > foundLength) {
      found = &known;
      foundLength = command.size();
      tie = false;
    }
  }
  return tie ? nullptr : found;
}

}  // namespace quorvel::monitor
