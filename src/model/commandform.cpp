// SPDX-License-Identifier: MIT
#include "model/commandform.h"

#include <algorithm>
#include <ctime>

#include "model/answerdecode.h"
#include "model/errors.h"
#include "model/extinifile.h"
#include "model/inputfilter.h"
#include "model/textnumbers.h"

namespace quorvel::model {
namespace {

// Reads the clock as local calendar fields through localtime_r, into a zero-initialised std::tm.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Both drop-down kinds read their items from the section's item list; only kControlDropDownList is
// held to those items, as TakeFieldText shows.
bool IsListControl(int controlType) { return controlType == kControlDropDown || controlType == kControlDropDownList; }

// Builds a refusal; `field` and `rule` stay 0 and empty except for FieldRefused.
TCommandRefusal Refusal(TCommandRefusal::TKind kind, std::string text, std::size_t field = 0, std::string rule = {}) {
  return {kind, std::move(text), field, std::move(rule)};
}

}  // namespace

std::string CaptionText(const std::string& caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // An "&" with a character after it is skipped and that character is kept, so "A&&B" gives
    // "A&B" and "&File" gives "File"; a lone "&" at the end is dropped.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    else if (caption[i] == '&') continue;
    text += caption[i];
  }
  return text;
}

// The group must be listed before its commands are read, and the commands are read under the group
// name as given. sameName makes a matcher that holds `wanted` by reference, which is fine because
// each matcher is used within the same statement.
bool HasCommand(const TIniReader& file, const std::string& group, const std::string& command) {
  const auto sameName = [](const std::string& wanted) {
    return [&wanted](const std::string& have) { return SameIniName(have, wanted); };
  };
  const auto groups = ReadGroups(file);
  if (std::none_of(groups.begin(), groups.end(), sameName(group))) return false;
  const auto commands = ReadGroupCommands(file, group);
  return std::any_of(commands.begin(), commands.end(), sameName(command));
}

// Names are joined before comparing, so "AB"+"C" and "A"+"BC" both match section "ABC"; the first
// pair in the file's group and command order wins.
std::optional<std::pair<std::string, std::string>> CommandOfSection(const TIniReader& file, const std::string& section) {
  for (const std::string& group : ReadGroups(file))
    for (const std::string& command : ReadGroupCommands(file, group))
      if (SameIniName(group + command, section)) return std::make_pair(group, command);
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> CommandsNamed(const TIniReader& file, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> found;
  // Each "/" is tried as the split: "A/B/C" tries ("A", "B/C") and then ("A/B", "C"), and every
  // pair the file has is kept.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string group = path.substr(0, slash), command = path.substr(slash + 1);
    if (HasCommand(file, group, command)) found.emplace_back(std::move(group), std::move(command));
  }
  return found;
}

TCommandForm LoadCommandForm(const TIniMemory& file, const std::string& group, const std::string& command) {
  TCommandForm form;
  form.section = CommandSectionName(group, command);
  form.definition = ReadCommandDefinition(file, form.section);
  const auto& fields = form.definition.Fields;
  // The field's 0-based position goes along so StartingEntry can read that field's item list.
  for (std::size_t i = 0; i < fields.size(); ++i) form.entries.push_back(StartingEntry(file, form.section, fields[i], i));
  return form;
}

TFieldEntry StartingEntry(const TIniMemory& file, const std::string& section, const TCommandField& field,
                          std::size_t index) {
  TFieldEntry entry;
  entry.text = field.DefaultText;
  if (IsListControl(field.ControlType)) {
    // Item lists are numbered from 1, so field 0 reads list 1; an empty list keeps the default
    // text.
    const auto items = ReadItemList(file, section, static_cast<int>(index + 1));
    if (!items.empty()) entry.text = items.front();
  }
  const std::tm now = LocalNow();
  // std::tm counts years from 1900 and months from 0, so the entry gets, for example, 2024 and 3
  // for March 2024.
  entry.date = {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
  // tm_sec may be 60 during a leap second; it is clamped to 59 so the time stays valid.
  entry.time = {now.tm_hour, now.tm_min, std::min(now.tm_sec, 59)};
  return entry;
}

std::optional<std::string> TakeFieldText(const TIniMemory& file, const std::string& section,
                                         const TCommandField& field, std::size_t index, const std::string& text,
                                         TFieldEntry& entry) {
  if (field.ReadOnly) {
    // A read-only field accepts only the text it already holds; anything else is refused.
    if (text == entry.text) return std::nullopt;
    return std::string("read only, it keeps its default");
  }
  switch (field.ControlType) {
    case kControlDate: {
      const auto date = ParseIsoDate(text);
      if (!date) return std::string("a date YYYY-MM-DD");
      entry.date = *date;
      return std::nullopt;
    }
    case kControlTime: {
      const auto time = ParseIsoTime(text);
      if (!time) return std::string("a time HH:MM:SS");
      entry.time = *time;
      return std::nullopt;
    }
    default: break;
  }
  // A list item passes without typing when the control is a pure list or the item fits the text
  // type. An editable drop-down whose item fails that check, or whose text is not an item, falls
  // through and is typed like plain text.
  if (IsListControl(field.ControlType)) {
    const auto items = ReadItemList(file, section, static_cast<int>(index + 1));
    // Picking an item passes the change check of the type, as in the window.
    if (std::find(items.begin(), items.end(), text) != items.end() &&
        (field.ControlType == kControlDropDownList || TextFits(static_cast<TFldType>(field.TextType), text))) {
      entry.text = text;
      return std::nullopt;
    }
    if (field.ControlType == kControlDropDownList) return std::string("one of its list items only");
  }
  std::string refusal;
  // TypeIntoControl applies the text type's input rules and MaxLength; on failure it leaves the
  // reason in `refusal`.
  const auto typed = TypeIntoControl(static_cast<TFldType>(field.TextType), field.MaxLength, text, refusal);
  if (!typed) return refusal;
  entry.text = *typed;
  return std::nullopt;
}

std::optional<std::string> FormTextOf(const TIniMemory& file, const std::string& section, const TCommandField& field,
                                      std::size_t index, const std::string& bytes, const TGeneralSettings& general) {
  TAnswerContext shown;
  shown.inputDateFormat = general.InputDateFormat;
  shown.outputDateFormat = general.OutputDateFormat;
  switch (field.ControlType) {
    // Date and time fields are shown in their fixed form with no decimals, and that text is
    // returned without the round-trip check below.
    case kControlDate: return ShowAnswerValue({field.Caption, kTextDate, 0}, bytes, shown);
    case kControlTime: return ShowAnswerValue({field.Caption, kTextTime, 0}, bytes, shown);
    default: break;
  }
  const std::string asShown = ShowAnswerValue({field.Caption, field.TextType, field.Decimals}, bytes, shown);
  // The shortest first: 4.25 as a person types it, before the 00000004.25 shown.
  std::string shortest = asShown;
  while (shortest.size() > 1 && shortest[0] == '0' && shortest[1] >= '0' && shortest[1] <= '9') shortest.erase(0, 1);
  // Each candidate is tried on a fresh starting entry, and the first one that, typed into the
  // control, produces exactly `bytes` is returned.
  for (const std::string& candidate : {shortest, asShown, bytes}) {
    TFieldEntry entry = StartingEntry(file, section, field, index);
    // A non-empty result is a broken rule, so that candidate is skipped.
    if (TakeFieldText(file, section, field, index, candidate, entry)) continue;
    if (FieldBytes(field, entry, general.InputDateFormat) == bytes) return candidate;
  }
  return std::nullopt;
}

TFieldLookup FindFieldByCaption(const std::vector<std::string>& captions, const std::string& key) {
  TFieldLookup found;
  const auto number = ParseDecimalInt32(key);
  // A signed key such as "+1" is matched as a caption rather than as a number. A key that parses
  // as a number is never matched against captions, even a caption "2".
  if (number && key.front() != '+' && key.front() != '-') {
    if (*number >= 1 && static_cast<std::size_t>(*number) <= captions.size())
      found.index = static_cast<std::size_t>(*number - 1);
    else
      found.problem = "no field " + key + " (there are " + std::to_string(captions.size()) + ")";
    return found;
  }
  int matches = 0;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (!SameIniName(CaptionText(captions[i]), key)) continue;
    // The first match is kept so a single match yields its index; the count decides below whether
    // that index stands.
    if (++matches == 1) found.index = i;
  }
  if (matches == 0) found.problem = "no field " + QuotedForMessage(key);
  if (matches > 1) {
    // With several matches no index is returned, so callers test `index` and read `problem`.
    found.index.reset();
    found.ambiguous = true;
    found.problem =
        std::to_string(matches) + " fields are captioned " + QuotedForMessage(key) + "; name it by its number";
  }
  return found;
}

std::vector<std::string> CommandCaptions(const std::vector<TCommandField>& fields) {
  std::vector<std::string> captions;
  for (const auto& field : fields) captions.push_back(field.Caption);
  return captions;
}

std::vector<std::string> AnswerCaptions(const std::vector<TAnswerField>& fields) {
  std::vector<std::string> captions;
  for (const auto& field : fields) captions.push_back(field.Caption);
  return captions;
}

std::optional<TCommandRefusal> LoadCommand(const TIniMemory& file, const std::string& path,
                                           const TCommandNaming& naming, TLoadedCommand& command) {
  using TKind = TCommandRefusal::TKind;
  // The checks run in a fixed order, each with its own refusal kind: no "/", then no match, then
  // several matches, then an unreadable record, then no fields.
  if (path.find('/') == std::string::npos)
    return Refusal(TKind::NotAPath, naming.holder + " wants GROUP/COMMAND: " + path);
  const auto named = CommandsNamed(file, path);
  if (named.empty()) return Refusal(TKind::Unknown, "unknown command \"" + path + "\" in " + naming.fileName);
  if (named.size() > 1)
    return Refusal(TKind::Ambiguous,
                   "ambiguous command \"" + path + "\": more than one group and command have that path");
  TLoadedCommand loaded;
  try {
    // Only reading the records can throw TConvertError here; it becomes an Unreadable refusal.
    loaded.form = LoadCommandForm(file, named.front().first, named.front().second);
  } catch (const TConvertError& error) {
    return UnreadableCommand(path, error.what());
  }
  if (loaded.form.definition.Fields.empty())
    return Refusal(TKind::NoCommandField, "command " + path + " has no command field");
  loaded.path = path;
  loaded.dgi = IsDgiCommand(loaded.form.definition);
  // The command is built in a local and moved into `command` only on success, so every refusal
  // leaves the caller's value untouched.
  command = std::move(loaded);
  return std::nullopt;
}

TCommandRefusal UnreadableCommand(const std::string& path, const std::string& why) {
  return Refusal(TCommandRefusal::TKind::Unreadable, "command \"" + path + "\" cannot be read: " + why);
}

std::vector<TFieldEntry> FreshEntries(const TIniMemory& file, const TLoadedCommand& command) {
  const auto& fields = command.form.definition.Fields;
  // Entries other than dates and times keep their starting text from load time; only date and time
  // controls are rebuilt with the current clock.
  std::vector<TFieldEntry> entries = command.form.entries;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].ControlType == kControlDate || fields[i].ControlType == kControlTime)
      entries[i] = StartingEntry(file, command.form.section, fields[i], i);
  return entries;
}

std::optional<TCommandRefusal> FindCommandField(const TLoadedCommand& command, const std::string& key,
                                                std::size_t& index) {
  const TFieldLookup found = FindFieldByCaption(CommandCaptions(command.form.definition.Fields), key);
  if (!found.index)
    return Refusal(TCommandRefusal::TKind::UnknownField, found.problem + " in command " + command.path);
  // `index` is written only when the lookup succeeds.
  index = *found.index;
  return std::nullopt;
}

std::optional<TCommandRefusal> TakeCommandField(const TIniMemory& file, const TLoadedCommand& command,
                                                std::size_t index, const std::string& text,
                                                std::vector<TFieldEntry>& entries, const std::string& note) {
  // at() throws std::out_of_range for an index beyond the fields or entries.
  const TCommandField& field = command.form.definition.Fields.at(index);
  const auto rule = TakeFieldText(file, command.form.section, field, index, text, entries.at(index));
  if (!rule) return std::nullopt;
  return Refusal(TCommandRefusal::TKind::FieldRefused,
                 "field \"" + CaptionText(field.Caption) + "\" refuses " + QuotedForMessage(text) + note + ": " + *rule, index,
                 *rule);
}

std::optional<TCommandRefusal> FillCommandFields(const TIniMemory& file, const TLoadedCommand& command,
                                                 const TFieldTexts& texts, std::vector<TFieldEntry>& entries) {
  // Texts are taken in order. When one is refused, the entries already taken stay changed in
  // `entries`, so callers that need them untouched should fill a copy.
  for (const auto& [key, text] : texts) {
    std::size_t index = 0;
    if (auto refused = FindCommandField(command, key, index)) return refused;
    if (auto refused = TakeCommandField(file, command, index, text, entries)) return refused;
  }
  return std::nullopt;
}

}  // namespace quorvel::model
