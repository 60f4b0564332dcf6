// SPDX-License-Identifier: MIT
#include "model/inimemory.h"

#include "model/textnumbers.h"

namespace quorvel::model {

TIniMemory::TIniMemory(std::string fileName, TMissingFile missing)
    : TIniMemory(std::make_shared<TFileDevice>(std::move(fileName), missing)) {}

// Reload runs in every constructor, so a file that cannot be read makes construction throw instead
// of leaving an empty copy.
TIniMemory::TIniMemory(std::shared_ptr<TIniDevice> device) : device_(std::move(device)) { Reload(); }

TIniMemory::TIniMemory(std::string fileName, std::vector<std::string> onlySections)
    : device_(std::make_shared<TFileDevice>(std::move(fileName))) {
  // Folded once here so Keeps can compare them directly with the folded headers that Reload
  // computes.
  for (std::string& name : onlySections) onlySections_.push_back(FoldIniName(name));
  Reload();
}

bool TIniMemory::Keeps(std::string_view foldedSection) const {
  if (onlySections_.empty()) return true;
  for (const std::string& name : onlySections_)
    if (name == foldedSection) return true;
  return false;
}

// Everything is built in locals and moved into the members only at the end, so when LoadWhole
// throws, the members keep the previous load whole.
void TIniMemory::Reload() {
  std::string bytes = LoadWhole(*device_);
  std::vector<TSection> sections;
  std::vector<TKey> keys;
  std::unordered_map<std::string, std::size_t> index;
  // Spans are offsets from the start of bytes, not pointers, so they stay valid after bytes is
  // moved into bytes_. This needs ForEachIniLine to hand out views into bytes itself.
  const auto spanOf = [&bytes](std::string_view part) {
    return TSpan{static_cast<std::size_t>(part.data() - bytes.data()), part.size()};
  };
  // Starting false drops key lines before the first header, so sections.back() is only reached
  // after a kept section was pushed.
  bool keeping = false;
  ForEachIniLine(bytes, [&](const TIniLine& line) {
    if (line.Kind == TIniLineKind::Section) {
      std::string folded = FoldIniName(line.Name);
      keeping = Keeps(folded);
      if (!keeping) return;
      // A repeated section is kept but not found: reads see the first, as the INI layer does.
      index.emplace(std::move(folded), sections.size());
      // FirstKey is the current end of keys, and only this section's keys are appended until the
      // next header, so its keys are keys[FirstKey, FirstKey + KeyCount).
      sections.push_back(TSection{spanOf(line.Name), keys.size(), 0});
    } else if (line.Kind == TIniLineKind::Key && keeping) {
      keys.push_back(TKey{spanOf(line.Name), spanOf(line.Value)});
      ++sections.back().KeyCount;
    }
  });
  bytes_ = std::move(bytes);
  sections_ = std::move(sections);
  keys_ = std::move(keys);
  sectionIndex_ = std::move(index);
}

const TIniMemory::TSection* TIniMemory::FindSection(std::string_view section) const {
  const auto found = sectionIndex_.find(FoldIniName(section));
  return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

std::string TIniMemory::ReadValue(std::string_view section, std::string_view key,
                                  std::string_view defaultValue) const {
  if (const TSection* found = FindSection(section)) {
    for (std::size_t i = 0; i < found->KeyCount; ++i) {
      const TKey& entry = keys_[found->FirstKey + i];
      // Names compare as stored, blanks included, so a line "Font =x" is not found for key "Font";
      // the value is returned byte for byte.
      if (SameIniName(Text(entry.Name), key)) return std::string(Text(entry.Value));
    }
  }
  return std::string(defaultValue);
}

std::vector<std::string> TIniMemory::ReadSectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* found = FindSection(section)) {
    keys.reserve(found->KeyCount);
    for (std::size_t i = 0; i < found->KeyCount; ++i) keys.emplace_back(Text(keys_[found->FirstKey + i].Name));
  }
  return keys;
}

std::string TIniMemory::ReadLayerValue(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const {
  if (const TSection* found = FindSection(section)) {
    for (std::size_t i = 0; i < found->KeyCount; ++i) {
      const TKey& entry = keys_[found->FirstKey + i];
      if (!SameIniName(TrimBlanks(Text(entry.Name)), key)) continue;
      // A stored value `  "abc"  ` is trimmed to `"abc"`, loses one pair of enclosing quotes to
      // give abc, and is then cut to kValueLimit characters.
      return std::string(StripEnclosingQuotes(TrimBlanks(Text(entry.Value))).substr(0, TIniFile::kValueLimit));
    }
  }
  return std::string(defaultValue);
}

bool TIniMemory::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

}  // namespace quorvel::model
