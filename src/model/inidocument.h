// SPDX-License-Identifier: MIT
#pragma once
// A terminal file's bytes held as sections and lines, and the one way a file is
// changed (ChangeDocument). Writing a key replaces its line in place, appends it
// after the last key of the first section of that name, or appends the section at
// the end; deleting a key removes its lines from the first section of that name;
// erasing removes every section of that name with all its lines. Lines that no
// operation touches keep their bytes, line endings included; new lines end with
// CR LF. A byte-order mark at the start stays.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/extinifile.h"

namespace quorvel::model {

// Keys and values in the order they are to be written.
using TIniKeyValues = std::vector<std::pair<std::string, std::string>>;

class TIniDocument {
 public:
  explicit TIniDocument(std::string_view bytes);
  // Lines point into the document's own copy of the bytes.
  TIniDocument(const TIniDocument&) = delete;
  TIniDocument& operator=(const TIniDocument&) = delete;

  std::string Bytes() const;

  // Reads as TIniFile reads: blanks around the value removed, one enclosing pair of
  // equal quote characters removed, cut to `limit` characters.
  std::string ReadValue(std::string_view section, std::string_view key, std::string_view defaultValue,
                        std::size_t limit) const;
  // The value as stored after "=", blanks around it removed; nullopt when absent.
  // The view lasts until the next change.
  std::optional<std::string_view> FindRawValue(std::string_view section, std::string_view key) const;
  // Key names (blanks around them removed) of the first section of that name, in order.
  std::vector<std::string> SectionKeys(std::string_view section) const;
  // The key lines ("name=value", blanks around both removed) of the first section
  // of that name, in order, as TIniFile::ReadSectionLines gives them.
  std::vector<std::string> SectionLines(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;

  // Names and values an INI line cannot hold are refused with TIniError and leave
  // the document as it was: "Invalid section name \"S\"" (empty, blanks around
  // it, a line break), "Invalid key name \"K\"" (empty, blanks around it, a line
  // break, "=", a leading ";" or "["), "The value of key \"K\" holds a line break".
  void WriteKey(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  // False when there was no such section.
  bool EraseSection(std::string_view section);
  // The section holds exactly the keys, in order, where the first section of that
  // name stands (its header, and the blank and comment lines after its last key,
  // keep their bytes); later sections of that name go. Without such a section it is
  // added at the end; without keys every section of that name is erased. A key given
  // twice keeps its first place with the later spelling and value, as writing them
  // one by one would. Names and values are checked as WriteKey checks them, all
  // before anything changes.
  void ReplaceSection(std::string_view section, const TIniKeyValues& keys);

 private:
  // Texts are views into original_ or, for lines an edit wrote, into written_;
  // neither moves while the document lives.
  struct TLine {
    std::string_view Text;    // without the line ending
    std::string_view Ending;  // "\r\n", "\n", "\r" or "" (the last line of a file without one)
    bool IsKey = false;
    std::string_view KeyName;  // key lines: the name without blanks around it
    std::size_t ValueBegin = 0;  // key lines: where the value starts in Text
  };
  struct TSection {
    TLine Header;
    std::string FoldedName;
    std::vector<TLine> Lines;
  };

  TSection* FindSection(std::string_view section);
  const TSection* FindSection(std::string_view section) const;
  TLine* LastLine();

  std::string_view Keep(std::string text);

  const std::string original_;
  std::string_view byteOrderMark_;  // kept in front of the first line
  std::deque<std::string> written_;
  std::vector<TLine> preamble_;
  std::vector<TSection> sections_;
};

// The one way a file's content is changed: under the device's lock, loads the
// whole file (as ChangeContent does, with its refusals), lets `change` work on it
// as a document and stores the outcome once, when it differs. `change` may throw
// to refuse; nothing is written then.
TContentChange ChangeDocument(TIniDevice& device, const std::function<void(TIniDocument&)>& change);

}  // namespace quorvel::model
