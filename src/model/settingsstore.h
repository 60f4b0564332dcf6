// SPDX-License-Identifier: MIT
#pragma once
// The per-user settings store, read by the desktop program and by quorvel-cli by
// the same rules: an INI file in the user's configuration folder named after the
// program ("quorvel.conf"), its values in [General], the device paths of the
// logical ports in [Ports]. The text of a value is read and written as the
// desktop program's settings layer has always stored it (a value between double
// quotes, backslash escapes), so stores written by earlier versions read the same.
#include <string>
#include <string_view>

#include "model/settingsrecord.h"

namespace quorvel::model {

// "<config>/<program>.conf": <config> is $XDG_CONFIG_HOME when set and not empty,
// else $HOME/.config.
std::string UserSettingsPath(std::string_view programName = "quorvel");

class TUserSettingsStore {
 public:
  explicit TUserSettingsStore(std::string filePath);

  const std::string& FilePath() const { return filePath_; }

  // Creates the store (and its folder) with the fifteen first-run values when it
  // does not exist yet, then reads as Read does. A store that cannot be created
  // is read as missing.
  void Load(TSettingsRecord& record) const;
  // Reads the fourteen start-up values and the port map into `record` without
  // creating anything. A value that is missing, not a number or out of its
  // field's range (a port number of 300) takes its first-run value; a 32-bit
  // field keeps a negative value as its two's complement (colours are stored
  // that way); an empty or missing port path stands for the port's default
  // device. A store that cannot be read gives the first-run values.
  void Read(TSettingsRecord& record) const;
  // Writes the fourteen values that are read at start and the port map, keeping
  // every other line of the store; false when the store could not be written.
  bool Save(const TSettingsRecord& record) const;

 private:
  std::string filePath_;
};

// The text of a stored value: without its double quotes, escapes (\\, \", \n,
// \r, \t, \0, \xHHHH) decoded, a code point above 127 as UTF-8.
std::string DecodeSettingsValue(std::string_view stored);
// The stored form of a text: between double quotes, with \ and " escaped, when it
// has blanks at its ends, a line break or a character the store gives a meaning.
std::string EncodeSettingsValue(std::string_view text);

}  // namespace quorvel::model
