// SPDX-License-Identifier: MIT
#pragma once
// The host commands of a terminal file, keyed by the bytes their first field sends
// by default (the command itself), so that a frame seen on the line can be named.
// Qt-free.
#include <map>
#include <string>
#include <vector>

#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::monitor {

struct TKnownCommand {
  std::string path;     // "GROUP/COMMAND"
  std::string section;  // its section in the file
  model::TCommandDefinition definition;
};

class TCommandBook {
 public:
  TCommandBook() = default;
  // Every host command of the file whose first field has wire bytes; a command whose
  // record cannot be read is left out.
  TCommandBook(const model::TIniMemory& file, const model::TGeneralSettings& general);

  // The one command whose first field's default bytes equal `commandField`; nullptr
  // when none or several do.
  const TKnownCommand* Find(const std::string& commandField) const;

 private:
  std::multimap<std::string, TKnownCommand> byCommand_;
};

}  // namespace quorvel::monitor
