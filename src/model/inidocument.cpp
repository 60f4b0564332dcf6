// SPDX-License-Identifier: MIT
#include "model/inidocument.h"

#include "model/errors.h"
#include "model/textnumbers.h"

#include <algorithm>
#include <unordered_map>

namespace quorvel::model {
namespace {

// Refuses an empty name, a line break, or blanks at either end (TrimBlanks would change the name).
void CheckSectionName(std::string_view section) {
  if (section.empty() || HasLineBreak(section) || TrimBlanks(section) != section) {
    throw TIniError("Invalid section name \"" + std::string(section) + "\"");
  }
}

// The empty test comes first, so front() is only read on a non-empty key. The name also may not
// hold '=' or start with ';' or '['.
void CheckKeyName(std::string_view key) {
  if (key.empty() || HasLineBreak(key) || TrimBlanks(key) != key || key.find('=') != std::string_view::npos ||
      key.front() == ';' || key.front() == '[') {
    throw TIniError("Invalid key name \"" + std::string(key) + "\"");
  }
}

void CheckKeyLine(std::string_view key, std::string_view value) {
  CheckKeyName(key);
  // The value may hold anything except a line break, which would split the written line.
  if (HasLineBreak(value)) throw TIniError("The value of key \"" + std::string(key) + "\" holds a line break");
}

}  // namespace

// New headers, new keys and repaired last lines end in CRLF whatever endings the file already
// uses.
constexpr std::string_view kLineEnd = "\r\n";

// Each line is a view into original_. Lines before the first header go to preamble_. A leading
// UTF-8 byte order mark is kept in byteOrderMark_, which Bytes writes first.
TIniDocument::TIniDocument(std::string_view text) : original_(text) {
  const std::string_view bytes = original_;
  if (bytes.starts_with(kUtf8ByteOrderMark)) byteOrderMark_ = bytes.substr(0, kUtf8ByteOrderMark.size());
  TSection* current = nullptr;
  ForEachIniLine(bytes, [&](const TIniLine& split) {
    TLine line;
    line.Text = bytes.substr(split.Begin, split.End - split.Begin);
    line.Ending = bytes.substr(split.End, split.Next - split.End);
    if (split.Kind == TIniLineKind::Section) {
      // The folded name lets lookups ignore case; the key and comment lines that follow attach to
      // this section.
      sections_.push_back(TSection{std::move(line), FoldIniName(split.Name), {}});
      current = &sections_.back();
      return;
    }
    if (split.Kind == TIniLineKind::Key) {
      line.IsKey = true;
      line.KeyName = TrimBlanks(split.Name);
      // ValueBegin is an offset from the line's start, so FindRawValue and SectionLines can cut
      // the value from Text.
      line.ValueBegin = static_cast<std::size_t>(split.Value.data() - bytes.data()) - split.Begin;
    }
    (current != nullptr ? current->Lines : preamble_).push_back(line);
  });
}

// Composed text lives in written_, so a line's Text view has storage the document owns.
std::string_view TIniDocument::Keep(std::string text) {
  written_.push_back(std::move(text));
  return written_.back();
}

// Two passes: the first sums line sizes so the output is reserved once, the second joins each
// line's text and ending in file order.
std::string TIniDocument::Bytes() const {
  auto eachLine = [this](auto&& visit) {
    for (const TLine& line : preamble_) visit(line);
    for (const TSection& section : sections_) {
      visit(section.Header);
      for (const TLine& line : section.Lines) visit(line);
    }
  };
  std::size_t size = 0;
  eachLine([&size](const TLine& line) { size += line.Text.size() + line.Ending.size(); });
  std::string bytes(byteOrderMark_);
  bytes.reserve(size + byteOrderMark_.size());
  eachLine([&bytes](const TLine& line) {
    bytes += line.Text;
    bytes += line.Ending;
  });
  return bytes;
}

// The first section of that folded name wins, so lookups and WriteKey see only the first of
// several same-named sections.
TIniDocument::TSection* TIniDocument::FindSection(std::string_view section) {
  const std::string folded = FoldIniName(section);
  for (TSection& candidate : sections_) {
    if (candidate.FoldedName == folded) return &candidate;
  }
  return nullptr;
}

const TIniDocument::TSection* TIniDocument::FindSection(std::string_view section) const {
  // Reuses the non-const search; nothing is modified through the cast.
  return const_cast<TIniDocument*>(this)->FindSection(section);
}

// The file's last line in output order: the last section's last line or header, else the
// preamble's last line; null for an empty document. Used to end that line before a section is
// appended.
TIniDocument::TLine* TIniDocument::LastLine() {
  if (!sections_.empty()) {
    TSection& last = sections_.back();
    return last.Lines.empty() ? &last.Header : &last.Lines.back();
  }
  return preamble_.empty() ? nullptr : &preamble_.back();
}

// The first key of that name in the first section of that name. The value is trimmed of blanks but
// keeps its quotes.
std::optional<std::string_view> TIniDocument::FindRawValue(std::string_view section, std::string_view key) const {
  const TSection* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const TLine& line : found->Lines) {
    if (line.IsKey && SameIniName(line.KeyName, key)) return TrimBlanks(line.Text.substr(line.ValueBegin));
  }
  return std::nullopt;
}

std::string TIniDocument::ReadValue(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t limit) const {
  const auto raw = FindRawValue(section, key);
  if (!raw) return std::string(defaultValue);
  // Quotes are stripped before the limit applies: "\"abcdef\"" with limit 3 reads "abc".
  return std::string(StripEnclosingQuotes(*raw).substr(0, limit));
}

std::vector<std::string> TIniDocument::SectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* found = FindSection(section)) {
    for (const TLine& line : found->Lines) {
      if (line.IsKey) keys.emplace_back(line.KeyName);
    }
  }
  return keys;
}

std::vector<std::string> TIniDocument::SectionLines(std::string_view section) const {
  std::vector<std::string> lines;
  if (const TSection* found = FindSection(section)) {
    for (const TLine& line : found->Lines) {
      // Each key as "name=value", with the value trimmed but quoted as stored.
      if (line.IsKey) lines.push_back(std::string(line.KeyName) + "=" + std::string(TrimBlanks(line.Text.substr(line.ValueBegin))));
    }
  }
  return lines;
}

bool TIniDocument::ValueExists(std::string_view section, std::string_view key) const {
  return FindRawValue(section, key).has_value();
}

bool TIniDocument::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

void TIniDocument::WriteKey(std::string_view section, std::string_view key, std::string_view value) {
  // Both checks run before anything changes, so a refused name or value leaves the document as it
  // was.
  CheckSectionName(section);
  CheckKeyLine(key, value);
  TLine newLine;
  newLine.Text = Keep(std::string(key) + "=" + std::string(value));
  newLine.Ending = kLineEnd;
  newLine.IsKey = true;
  newLine.KeyName = TrimBlanks(newLine.Text.substr(0, key.size()));
  newLine.ValueBegin = key.size() + 1;

  TSection* found = FindSection(section);
  if (found == nullptr) {
    // A last line with no ending gets CRLF, so the new header starts on a line of its own.
    if (TLine* last = LastLine(); last != nullptr && last->Ending.empty()) last->Ending = kLineEnd;
    TSection added;
    added.Header.Text = Keep("[" + std::string(section) + "]");
    added.Header.Ending = kLineEnd;
    added.FoldedName = FoldIniName(section);
    added.Lines.push_back(std::move(newLine));
    sections_.push_back(std::move(added));
    return;
  }
  // The first key matching case-insensitively is rewritten in place and keeps its ending.
  // Otherwise the new key goes after the last key line, leaving trailing comments and blank lines
  // below it.
  std::size_t insertAt = 0;  // after the last key line, else right after the header
  for (std::size_t i = 0; i < found->Lines.size(); ++i) {
    TLine& line = found->Lines[i];
    if (!line.IsKey) continue;
    if (SameIniName(line.KeyName, newLine.KeyName)) {
      line.Text = newLine.Text;
      line.KeyName = newLine.KeyName;
      line.ValueBegin = newLine.ValueBegin;
      return;
    }
    insertAt = i + 1;
  }
  TLine& previous = insertAt == 0 ? found->Header : found->Lines[insertAt - 1];
  // A line with no ending before the insert point gets CRLF, so the two lines stay separate.
  if (previous.Ending.empty()) previous.Ending = kLineEnd;
  found->Lines.insert(found->Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(newLine));
}

void TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  TSection* found = FindSection(section);
  if (found == nullptr) return;
  // Removes every line of that key, but only in the first section of that name.
  std::erase_if(found->Lines, [key](const TLine& line) { return line.IsKey && SameIniName(line.KeyName, key); });
}

bool TIniDocument::EraseSection(std::string_view section) {
  const std::string folded = FoldIniName(section);
  // Removes every section of that name; true when at least one went.
  return std::erase_if(sections_, [&folded](const TSection& s) { return s.FoldedName == folded; }) > 0;
}

void TIniDocument::ReplaceSection(std::string_view section, const TIniKeyValues& keys) {
  CheckSectionName(section);
  // Every key is checked before any change. An empty list erases the section instead of leaving an
  // empty header.
  for (const auto& [key, value] : keys) CheckKeyLine(key, value);
  if (keys.empty()) {
    EraseSection(section);
    return;
  }
  // Composed once instead of searching the new section for each key.
  std::vector<TLine> lines;
  std::unordered_map<std::string, std::size_t> placeOf;
  for (const auto& [key, value] : keys) {
    TLine line;
    line.Text = Keep(key + "=" + value);
    line.Ending = kLineEnd;
    line.IsKey = true;
    line.KeyName = TrimBlanks(line.Text.substr(0, key.size()));
    line.ValueBegin = key.size() + 1;
    // Duplicate keys, ignoring case, keep the first one's place but the last one's line: "A=1",
    // "b=2", "a=3" give "a=3", "b=2".
    const auto [place, isNew] = placeOf.try_emplace(FoldIniName(key), lines.size());
    if (isNew)
      lines.push_back(line);
    else
      lines[place->second] = line;
  }
  const std::string folded = FoldIniName(section);
  const auto named = [&folded](const TSection& s) { return s.FoldedName == folded; };
  const auto first = std::find_if(sections_.begin(), sections_.end(), named);
  if (first == sections_.end()) {
    if (TLine* last = LastLine(); last != nullptr && last->Ending.empty()) last->Ending = kLineEnd;
    TSection added;
    added.Header.Text = Keep("[" + std::string(section) + "]");
    added.Header.Ending = kLineEnd;
    added.FoldedName = folded;
    added.Lines = std::move(lines);
    sections_.push_back(std::move(added));
    return;
  }
  // The first section of that name is rewritten where it stands, so that a change
  // reads as one under version control: its header and the blank or comment lines
  // after its last key keep their bytes. Later sections of that name go.
  const auto place = first - sections_.begin();
  // Later sections of the same name are dropped before the first is rewritten.
  sections_.erase(std::remove_if(first + 1, sections_.end(), named), sections_.end());
  TSection& target = sections_[static_cast<std::size_t>(place)];
  // The old lines after the last key (all of them when it had no key) are appended after the new
  // keys.
  const auto lastKey = std::find_if(target.Lines.rbegin(), target.Lines.rend(), [](const TLine& l) { return l.IsKey; });
  const auto trailing = lastKey.base();  // after the last key line (all lines when there is none)
  lines.insert(lines.end(), trailing, target.Lines.end());
  if (target.Header.Ending.empty()) target.Header.Ending = kLineEnd;
  target.Lines = std::move(lines);
}

TContentChange ChangeDocument(TIniDevice& device, const std::function<void(TIniDocument&)>& change) {
  // The file's bytes are parsed, changed and written out again in full. An exception from `change`
  // leaves this function before any bytes are produced.
  return ChangeContent(device, [&change](const std::string& before) {
    TIniDocument document(before);
    change(document);
    return document.Bytes();
  });
}

}  // namespace quorvel::model
