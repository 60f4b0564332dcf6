// SPDX-License-Identifier: MIT
#pragma once
// The terminal window's in-memory copy of its terminal file: loaded once, read many
// times, loaded again on request after an editor has changed the file.
//
// Its reads differ from the INI layer's: a value is the exact text after the key name
// and its "=" (no blanks removed, no quotes removed, no length limit), and a key line
// written with blanks before "=" is not found. Names compare without regard to case;
// a missing file loads as empty. A file that exists but cannot be read completely (not
// a regular file, larger than kMaxIniFileBytes, a read error) throws TIniError
// "Unable to read <file>: <reason>", from the constructor and from Reload; so does a
// missing file that must exist (TMissingFile::IsAnError).
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/extinifile.h"

namespace quorvel::model {

class TIniMemory : public TIniReader {
 public:
  explicit TIniMemory(std::string fileName, TMissingFile missing = TMissingFile::ReadsEmpty);
  explicit TIniMemory(std::shared_ptr<TIniDevice> device);
  // Keeps only the named sections, for a reader that needs a few tables of a large
  // file; the others read as missing.
  TIniMemory(std::string fileName, std::vector<std::string> onlySections);

  std::string FileName() const override { return device_->Name(); }

  // Loads the file again; when it throws, the copy keeps what it held before.
  void Reload();

  std::string ReadValue(std::string_view section, std::string_view key,
                        std::string_view defaultValue) const override;
  std::vector<std::string> ReadSectionKeys(std::string_view section) const override;
  // The INI layer's rule on the same bytes: a key line with blanks before "=" is
  // found, and the value comes trimmed, unquoted and cut as TIniFile gives it.
  std::string ReadLayerValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue) const override;
  bool SectionExists(std::string_view section) const;
  // The bytes last loaded (the whole file, also when only some sections are kept).
  const std::string& Bytes() const { return bytes_; }

 private:
  // Keys and sections are spans of bytes_, not copies: a large file loads with a
  // handful of allocations instead of two per key.
  struct TSpan {
    std::size_t Begin = 0;
    std::size_t Size = 0;
  };
  struct TKey {
    TSpan Name;
    TSpan Value;
  };
  struct TSection {
    TSpan Name;
    std::size_t FirstKey = 0;  // index into keys_
    std::size_t KeyCount = 0;
  };
  const TSection* FindSection(std::string_view section) const;
  std::string_view Text(TSpan span) const { return std::string_view(bytes_).substr(span.Begin, span.Size); }

  bool Keeps(std::string_view foldedSection) const;

  std::shared_ptr<TIniDevice> device_;
  std::vector<std::string> onlySections_;  // folded; empty: every section
  std::string bytes_;
  std::vector<TSection> sections_;
  std::vector<TKey> keys_;  // all sections' keys, in file order
  std::unordered_map<std::string, std::size_t> sectionIndex_;  // folded name -> first section
};

}  // namespace quorvel::model
