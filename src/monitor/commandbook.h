// SPDX-License-Identifier: MIT
#pragma once
// The commands of a terminal file, keyed by the bytes their first field sends by
// default (the command itself), so that a frame seen on the line can be named: host
// commands by their command field, fiscal (DGI) commands by the start of their data.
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
  std::string bytes;    // what its first field sends by default
};

class TCommandBook {
 public:
  TCommandBook() = default;
  // Every command of the file whose first field has wire bytes; a command whose record
  // cannot be read is left out.
  TCommandBook(const model::TIniMemory& file, const model::TGeneralSettings& general);

  // The one command whose first field's default bytes equal `commandField`; nullptr
  // when none or several do.
  const TKnownCommand* Find(const std::string& commandField) const;
  // The fiscal-line command whose first field's default bytes begin `data`, the
  // longest such when several do; nullptr when none does, or two of that length.
  const TKnownCommand* FindDgi(const std::string& data) const;
  // The commands Find can name (each command's bytes are its own), in byte order.
  std::vector<const TKnownCommand*> HostCommands() const;
  // The fiscal-line commands whose bytes no other one shares, longest bytes first: the
  // first whose bytes begin a frame's data is what FindDgi names.
  std::vector<const TKnownCommand*> DgiCommands() const;

 private:
  std::multimap<std::string, TKnownCommand> byCommand_;
  std::multimap<std::string, TKnownCommand> dgiByCommand_;
};

}  // namespace quorvel::monitor
