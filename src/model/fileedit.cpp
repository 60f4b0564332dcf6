// SPDX-License-Identifier: MIT
#include "model/fileedit.h"

#include <algorithm>
#include <array>
#include <utility>

#include "model/commalist.h"
#include "model/errors.h"
#include "model/inidocument.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"

namespace quorvel::model {
namespace {

constexpr std::string_view kGroupsSection = kSectionGroups;

// The fixed sections of a terminal file; no command section may take their names.
constexpr std::array<std::string_view, 5> kFixedSections = {
    kSectionGeneral, kSectionReturnCodes, kSectionFiscalAnswer, kSectionPrinterAnswer, kSectionGroups};

// Every rejection in this file goes through here, so callers see one exception type carrying a
// TEditRefusal reason; DuplicateGroup reads that reason to tell a taken name, which it skips, from
// any other failure, which it passes on.
[[noreturn]] void Refuse(TEditRefusal reason, const std::string& message) { throw TEditRefused(reason, message); }

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// How a character is named in a message.
std::string DescribeCharacter(unsigned char c) {
  // Both CR and LF are named the same way, since either would split a line of the file.
  if (c == '\r' || c == '\n') return "a line break";
  // Control characters and DEL are named by their hex code, built from the high and low nibble: a
  // tab (0x09) gives "the control character 0x09".
  if (c < 0x20 || c == 0x7F) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("the control character 0x") + digits[c >> 4] + digits[c & 0xF];
  }
  // Any other byte is shown as itself in quotes, so "=" comes out as "\"=\"".
  return "\"" + std::string(1, static_cast<char>(c)) + "\"";
}

// A value that the record and list writers put on one line: no line break, no
// other control character the reader would stop at (NUL ends a comma list).
void CheckFieldText(std::string_view text, std::string_view what) {
  // Only CR, LF and NUL are refused here; a tab or another control character passes into the
  // stored value.
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n' || c == 0) {
      Refuse(TEditRefusal::InvalidValue, "The " + std::string(what) + " holds " + DescribeCharacter(c));
    }
  }
}

// A value exactly `limit` long passes; one character more is refused, and the message gives both
// the real length and the limit.
void CheckStoredLength(std::string_view value, std::size_t limit, std::string_view key, std::string_view section) {
  if (value.size() <= limit) return;
  Refuse(TEditRefusal::ValueTooLong, "The value of \"" + std::string(key) + "\" in [" + std::string(section) +
                                         "] would be " + std::to_string(value.size()) + " characters long; at most " +
                                         std::to_string(limit) + " can be read back");
}

// The tree as the file holds it, to test new names against.
class TTree {
 public:
  // TTree keeps only a reference and reads the document live, so each question sees every write
  // made so far in the same edit; it must not outlive the document it was built on.
  explicit TTree(const TIniDocument& document) : document_(document) {}

  // Groups are the keys of [Groups], and a group's commands are the keys of the section named
  // after the group.
  std::vector<std::string> Groups() const { return document_.SectionKeys(kGroupsSection); }
  std::vector<std::string> Commands(std::string_view group) const { return document_.SectionKeys(group); }
  bool GroupExists(std::string_view group) const { return document_.ValueExists(kGroupsSection, group); }
  bool CommandExists(std::string_view group, std::string_view command) const {
    return document_.ValueExists(group, command);
  }

  // Whether a section name is taken by the tree: a fixed section, a group's
  // section or a command section of any group and command.
  bool SectionTaken(std::string_view section) const {
    for (const std::string_view fixed : kFixedSections) {
      if (SameIniName(fixed, section)) return true;
    }
    // Groups() re-reads [Groups] on each call, so a group added earlier in the same edit is seen.
    for (const std::string& group : Groups()) {
      if (SameIniName(group, section)) return true;
      // Only groups that are a prefix of the section can form it.
      if (group.size() >= section.size() || !SameIniName(section.substr(0, group.size()), group)) continue;
      if (CommandExists(group, section.substr(group.size()))) return true;
    }
    return false;
  }

 private:
  const TIniDocument& document_;
};

// A missing group is refused with NotFound before anything in the document is touched.
void RequireGroup(const TTree& tree, std::string_view group) {
  if (!tree.GroupExists(group)) Refuse(TEditRefusal::NotFound, "There is no group " + Quoted(group));
}

void RequireCommand(const TTree& tree, std::string_view group, std::string_view command) {
  // The group is tested first, so a missing group is reported as such and not as a missing
  // command.
  RequireGroup(tree, group);
  if (!tree.CommandExists(group, command)) {
    Refuse(TEditRefusal::NotFound, "There is no command " + Quoted(command) + " in group " + Quoted(group));
  }
}

void CheckName(std::string_view name, std::string_view what) {
  // CheckEditName only returns a message; this turns that message into an InvalidName refusal.
  if (auto problem = CheckEditName(name, what)) Refuse(TEditRefusal::InvalidName, *problem);
}

void RefuseCollision(std::string_view group, std::string_view command, std::string_view section) {
  Refuse(TEditRefusal::SectionCollision, "Group " + Quoted(group) + " with command " + Quoted(command) +
                                             " would use the section [" + std::string(section) +
                                             "], which the file already uses");
}

// A new group name: storable, not a group yet, not a fixed name, and neither its
// section nor the sections of `commands` under it taken already.
void CheckNewGroup(const TTree& tree, std::string_view name, const std::vector<std::string>& commands) {
  // The order of tests fixes the reason: a bad name gives InvalidName, an existing group or a
  // reserved name gives GroupExists, and any clash with a section gives SectionCollision, which
  // DuplicateGroup relies on.
  CheckName(name, "group");
  if (tree.GroupExists(name) || IsReservedSectionName(name)) Refuse(TEditRefusal::GroupExists, std::string(kTextGroupExists));
  if (tree.SectionTaken(name)) {
    Refuse(TEditRefusal::SectionCollision,
           "The group name " + Quoted(name) + " is already the name of a command's section");
  }
  // Each command the group will carry is tested under its future section name, so a rename or
  // duplicate cannot land on a section the file already uses.
  for (const std::string& command : commands) {
    const std::string section = CommandSectionName(name, command);
    if (tree.SectionTaken(section)) RefuseCollision(name, command, section);
  }
}

// A new command name in an existing group.
void CheckNewCommand(const TTree& tree, std::string_view group, std::string_view name) {
  CheckName(name, "command");
  // A command already in the group, including a rename to the same name, is refused before its
  // section is tested.
  if (tree.CommandExists(group, name)) Refuse(TEditRefusal::CommandExists, std::string(kTextCommandExists));
  const std::string section = CommandSectionName(group, name);
  if (tree.SectionTaken(section)) RefuseCollision(group, name, section);
}

// The match ignores case, so "commands" and "COMMANDS" are both treated as the field-list key.
bool IsFieldListKey(std::string_view key) { return SameIniName(key, CommandsKey) || SameIniName(key, AnswersKey); }

// The value a key of a command section holds as the extended reader gives it,
// but whole: a copy must not lose what lies past the reader's limit.
std::string ReadWhole(const TIniDocument& document, std::string_view section, std::string_view key) {
  // Passing npos as the limit asks the reader for the value without any cut.
  return document.ReadValue(section, key, "", std::string::npos);
}

// Copies every key of the source into the destination. "Commands" and "Answers"
// are written as read; every other key gets back the quotes the read removed.
// The names compare without regard to case like every name of the file: a
// hand-written "commands" key must not come out quoted.
void CopySectionIn(TIniDocument& document, std::string_view source, std::string_view destination) {
  // The key list is taken from the source before any write, and each value is read whole, so a
  // long value is copied in full.
  for (const std::string& key : document.SectionKeys(source)) {
    const std::string value = ReadWhole(document, source, key);
    // A field list goes back unquoted as it was read; every other value is wrapped in double
    // quotes again.
    document.WriteKey(destination, key, IsFieldListKey(key) ? value : "\"" + value + "\"");
  }
}

// Erases the command sections of a group, then the group.
void EraseGroupSections(TIniDocument& document, std::string_view group) {
  // The command list is read from the group's section before that section is erased; in the other
  // order the command sections could no longer be found.
  for (const std::string& command : document.SectionKeys(group)) {
    document.EraseSection(CommandSectionName(group, command));
  }
  document.EraseSection(group);
}

// ---- field lists as the editor's grids read them ----

int GridInteger(const std::string& text) { return ParseDecimalInt32(text).value_or(0); }
// Text that does not parse as a decimal int32 reads as 0, as does a code below 0 or above `last`,
// so a broken entry falls back to the first type.
int GridCode(const std::string& text, int last) {
  const int code = GridInteger(text);
  return code >= 0 && code <= last ? code : 0;
}
// Only the exact value 1 is true; "2" or "yes" read as false.
bool GridFlag(const std::string& text) { return GridInteger(text) == 1; }

std::vector<TCommandField> ParseGridCommands(const std::string& value) {
  const std::vector<std::string> items = DecodeCommaList(value);
  std::vector<TCommandField> fields;
  // Items are taken in whole groups of CommandFieldValueCount; items left after the last complete
  // group are ignored.
  for (std::size_t at = 0; at + CommandFieldValueCount <= items.size(); at += CommandFieldValueCount) {
    const std::string* item = &items[at];
    TCommandField field;
    // Any nonzero mode reads as 1, so the grid knows only two modes.
    field.Mode = GridInteger(item[0]) == 0 ? 0 : 1;
    field.Caption = item[1];
    field.Hint = item[2];
    field.TextType = GridCode(item[3], kTextTime);
    field.DefaultText = item[4];
    field.ControlType = GridCode(item[5], kControlTime);
    field.MaxLength = GridInteger(item[6]);
    field.Required = GridFlag(item[7]);
    field.ReadOnly = GridFlag(item[8]);
    field.MinLength = GridInteger(item[9]);
    field.Decimals = GridInteger(item[10]);
    field.AutoIncrement = GridFlag(item[11]);
    fields.push_back(std::move(field));
  }
  return fields;
}

std::vector<TAnswerField> ParseGridAnswers(const std::string& value) {
  const std::vector<std::string> items = DecodeCommaList(value);
  std::vector<TAnswerField> fields;
  for (std::size_t at = 0; at + AnswerFieldValueCount <= items.size(); at += AnswerFieldValueCount) {
    TAnswerField field;
    field.Caption = items[at];
    field.Type = GridCode(items[at + 1], kTextTime);
    // Decimal digits are kept only for the Currency type; any other type reads them as 0 whatever
    // the file holds.
    field.Decimals = field.Type == kTextCurrency ? GridInteger(items[at + 2]) : 0;
    fields.push_back(std::move(field));
  }
  return fields;
}

// A list value that an edit will rewrite must have been read whole.
std::string ReadListForChange(const TIniDocument& document, std::string_view section, std::string_view key) {
  // A list longer than kFieldListValueLimit refuses the edit with ValueTooLong, so an edit never
  // parses and rewrites a list that a later read would cut.
  const std::string value = ReadWhole(document, section, key);
  CheckStoredLength(value, kFieldListValueLimit, key, section);
  return value;
}

std::vector<TCommandField> CommandFieldsForChange(const TIniDocument& document, std::string_view section) {
  return ParseGridCommands(ReadListForChange(document, section, CommandsKey));
}

std::vector<TAnswerField> AnswerFieldsForChange(const TIniDocument& document, std::string_view section) {
  return ParseGridAnswers(ReadListForChange(document, section, AnswersKey));
}

// Only the text values and the two type codes are checked; lengths, decimals and flags are taken
// as given.
void CheckCommandField(const TCommandField& field) {
  CheckFieldText(field.Caption, "caption");
  CheckFieldText(field.Hint, "hint");
  CheckFieldText(field.DefaultText, "default text");
  if (field.TextType < kTextAlphaNumeric || field.TextType > kTextTime) {
    Refuse(TEditRefusal::InvalidValue, "The text type " + std::to_string(field.TextType) + " is not one of 0 to 9");
  }
  if (field.ControlType < kControlSimple || field.ControlType > kControlTime) {
    Refuse(TEditRefusal::InvalidValue,
           "The control type " + std::to_string(field.ControlType) + " is not one of 0 to 4");
  }
}

// Besides checking, decimals are zeroed for every type other than Currency, the same rule
// ParseGridAnswers applies, so a stored field and its read-back compare equal.
TAnswerField NormalisedAnswer(const TAnswerField& field) {
  CheckFieldText(field.Caption, "caption");
  if (field.Type < kTextAlphaNumeric || field.Type > kTextTime) {
    Refuse(TEditRefusal::InvalidValue, "The text type " + std::to_string(field.Type) + " is not one of 0 to 9");
  }
  TAnswerField normalised = field;
  if (normalised.Type != kTextCurrency) normalised.Decimals = 0;
  return normalised;
}

void WriteCommandsIn(TIniDocument& document, std::string_view section, const std::vector<TCommandField>& fields) {
  // The assembled list is measured against the same limit the change readers use, so whatever is
  // written here can be read back whole.
  const std::string value = AssembleCommands(fields);
  CheckStoredLength(value, kFieldListValueLimit, CommandsKey, section);
  document.WriteKey(section, CommandsKey, value);
}

void WriteAnswersIn(TIniDocument& document, std::string_view section, const std::vector<TAnswerField>& fields) {
  const std::string value = AssembleAnswers(fields);
  CheckStoredLength(value, kFieldListValueLimit, AnswersKey, section);
  document.WriteKey(section, AnswersKey, value);
}

// "CL" + n or "Notes": a double quote, the comma list, a double quote.
std::string StoredListValue(const std::vector<std::string>& lines, std::string_view what, std::string_view key,
                            std::string_view section) {
  // Every line is checked first, so one line holding a line break refuses the whole list.
  for (const std::string& line : lines) CheckFieldText(line, what);
  std::string value = AssembleStoredItemList(lines);
  // The reader takes the text between the quotes.
  CheckStoredLength(std::string_view(value).substr(1, value.size() - 2), kItemListValueLimit, key, section);
  return value;
}

void RequireFieldNumber(int number, std::size_t count, std::string_view list) {
  // Field numbers start at 1, so 0, a negative number, or one past the list's size are all refused
  // with NotFound.
  if (number < 1 || static_cast<std::size_t>(number) > count) {
    Refuse(TEditRefusal::NotFound, "There is no " + std::string(list) + " field number " + std::to_string(number));
  }
}

}  // namespace

// ---- names ----

bool IsReservedSectionName(std::string_view name) {
  static constexpr std::array<std::string_view, 6> reserved = {
      "General", "Return code", "Return codes", "FiscalAnswer", "PrinterAnswer", "Groups"};
  // Names are compared with SameIniName, so "groups" is reserved as well as "Groups".
  return std::any_of(reserved.begin(), reserved.end(),
                     [name](std::string_view fixed) { return SameIniName(fixed, name); });
}

std::optional<std::string> CheckEditName(std::string_view name, std::string_view what) {
  const std::string start = "The " + std::string(what) + " name ";
  // Tests run in this order, so a name starting with a tab is reported as starting with a blank
  // before the character scan could name the tab.
  if (name.empty()) return start + "is empty";
  if (name.front() == ' ' || name.front() == '\t') return start + Quoted(name) + " starts with a blank";
  if (name.back() == ' ' || name.back() == '\t') return start + Quoted(name) + " ends with a blank";
  // A line of an INI file that starts with ";" is read as a comment, so such a name could never be
  // found again.
  if (name.front() == ';') return start + Quoted(name) + " starts with \";\"";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // "=" would split the key from its value and brackets would look like a section header; "A=B"
    // as a group name gives "The group name "A=B" holds "=", which a line of the file cannot
    // hold".
    if (c == '=' || c == '[' || c == ']' || c < 0x20 || c == 0x7F) {
      return start + Quoted(name) + " holds " + DescribeCharacter(c) + ", which a line of the file cannot hold";
    }
  }
  return std::nullopt;
}

// ---- the type rule of the command field dialog ----

TFieldBoxes CommandFieldBoxes(int textType, int controlType, bool opening) {
  TFieldBoxes boxes;
  // A Date or Time control forces its text type, so boxes.TextType can differ from the textType
  // argument.
  if (controlType == kControlDate) textType = kTextDate;
  if (controlType == kControlTime) textType = kTextTime;
  boxes.TextType = textType;

  static constexpr std::array<TFldType, 10> filters = {
      ftdAlphaNumeric, ftdAlpha, ftdCurrency,  ftdNumerical, ftdDecimal, ftdHexadecimal, ftdBinary, ftdBool,
      ftdAlphaNumeric, ftdAlphaNumeric};
  // The filter is looked up by text type; a type outside the table falls back to ftdAlphaNumeric
  // instead of indexing past the array.
  boxes.DefaultTextFilter = textType >= 0 && textType <= kTextTime ? filters[static_cast<std::size_t>(textType)]
                                                                    : ftdAlphaNumeric;

  const bool dateOrTimeControl = controlType == kControlDate || controlType == kControlTime;
  const bool dropDown = controlType == kControlDropDown || controlType == kControlDropDownList;
  // A drop-down control takes items instead of a default text, and a Date or Time control also
  // fixes its own text type, so both disable the default text box.
  boxes.ItemsEnabled = dropDown;
  boxes.DefaultTextEnabled = !dropDown && !dateOrTimeControl;
  boxes.TextTypeEnabled = !dateOrTimeControl;

  switch (textType) {
    case kTextCurrency:
      boxes.MinLengthEnabled = true;
      boxes.DecimalsEnabled = true;
      break;
    case kTextDecimal:
      boxes.MinLengthEnabled = true;
      break;
    case kTextHexa:
      // For Hexa the minimum length box is disabled only when a drop-down field is being edited
      // rather than opened; Binary enables it only when opening.
      boxes.MinLengthEnabled = opening || !dropDown;
      break;
    case kTextBinary:
      boxes.MinLengthEnabled = opening;
      break;
    case kTextBoolean:
      // Boolean fields hold one character, so both lengths are set to 1 and the maximum length box
      // is locked.
      boxes.DefaultTextMaxLength = 1;
      boxes.MaxLength = 1;
      boxes.MaxLengthEnabled = false;
      break;
    case kTextDate:
    case kTextTime:
      // A Date or Time control leaves no room for a default text, while a plain box with a date or
      // time type allows 10 characters.
      boxes.DefaultTextMaxLength = dateOrTimeControl ? 0 : 10;
      boxes.MaxLength = 10;
      boxes.MaxLengthEnabled = false;
      break;
    default:
      break;
  }
  // Opening a stored field changes none of its values: a disabled box shows the
  // stored value too (a drop-down field's default, a Date field's stored length),
  // so that OK with nothing changed gives back what is stored.
  boxes.KeepsDefaultText = opening;
  boxes.KeepsMaxLength = opening;
  boxes.KeepsMinLength = opening;
  boxes.KeepsDecimals = opening;
  return boxes;
}

// When a field is not being opened, the values behind the disabled or changed boxes are reset:
// default text and minimum length and decimals to empty or 0, maximum length to the rule's value,
// e.g. 1 after switching to Boolean.
TCommandField ShownBoxValues(const TFieldBoxes& boxes, const TCommandField& stored) {
  TCommandField shown = stored;
  if (!boxes.KeepsDefaultText) shown.DefaultText.clear();
  if (!boxes.KeepsMaxLength) shown.MaxLength = boxes.MaxLength;
  if (!boxes.KeepsMinLength) shown.MinLength = 0;
  if (!boxes.KeepsDecimals) shown.Decimals = 0;
  return shown;
}

// ---- the editor ----

namespace {

// Loads, lets `change` work on the document, stores the outcome once, all under
// the file's lock.
template <typename Result = TEditResult, typename Change>
Result Edit(TIniDevice& device, Change&& change) {
  // Result is default-constructed and handed to `change` by reference, so what a change records,
  // such as a new group name, is kept; Result must have Before and After members.
  Result result;
  // A refusal thrown by `change` leaves this function through ChangeDocument, and no Result is
  // returned.
  TContentChange done = ChangeDocument(device, [&](TIniDocument& document) { change(document, result); });
  result.Before = std::move(done.Before);
  result.After = std::move(done.After);
  return result;
}

}  // namespace

// A file name is wrapped in a TFileDevice; the other constructor takes any TIniDevice, and every
// edit goes through that device.
TTerminalFileEditor::TTerminalFileEditor(std::string fileName)
    : device_(std::make_shared<TFileDevice>(std::move(fileName))) {}

TTerminalFileEditor::TTerminalFileEditor(std::shared_ptr<TIniDevice> device) : device_(std::move(device)) {}

std::string TTerminalFileEditor::FileName() const { return device_->Name(); }

TEditResult TTerminalFileEditor::AddGroup(std::string_view name) {
  // A new group is only a key in [Groups]; its own section appears when the first command is
  // added.
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    CheckNewGroup(TTree(document), name, {});
    document.WriteKey(kGroupsSection, name, "");
  });
}

TEditResult TTerminalFileEditor::RenameGroup(std::string_view oldName, std::string_view newName) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    const TTree tree(document);
    RequireGroup(tree, oldName);
    // The command list is copied before any write, so the loop below is not disturbed by the keys
    // it adds.
    const std::vector<std::string> commands = tree.Commands(oldName);
    CheckNewGroup(tree, newName, commands);
    for (const std::string& command : commands) {
      const std::string from = CommandSectionName(oldName, command);
      // Each command is keyed under the new group before its section is copied, then the old
      // command section is erased; the old group's section and its [Groups] key go last.
      document.WriteKey(newName, command, "");
      CopySectionIn(document, from, CommandSectionName(newName, command));
      document.EraseSection(from);
    }
    document.EraseSection(oldName);
    document.DeleteKey(kGroupsSection, oldName);
    document.WriteKey(kGroupsSection, newName, "");
  });
}

TEditResult TTerminalFileEditor::RemoveGroup(std::string_view name) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    // The command sections are erased with the group's section, so no orphan command section is
    // left behind.
    RequireGroup(TTree(document), name);
    EraseGroupSections(document, name);
    document.DeleteKey(kGroupsSection, name);
  });
}

TEditResult TTerminalFileEditor::AddCommand(std::string_view group, std::string_view name) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    const TTree tree(document);
    RequireGroup(tree, group);
    CheckNewCommand(tree, group, name);
    const std::string section = CommandSectionName(group, name);
    // A new command gets its key in the group's section and a section with empty Commands and
    // Answers keys.
    document.WriteKey(group, name, "");
    document.WriteKey(section, CommandsKey, "");
    document.WriteKey(section, AnswersKey, "");
  });
}

TEditResult TTerminalFileEditor::RenameCommand(std::string_view group, std::string_view oldName,
                                               std::string_view newName) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    const TTree tree(document);
    RequireCommand(tree, group, oldName);
    // A rename to the current name is refused as CommandExists, since the old name is still in the
    // group.
    CheckNewCommand(tree, group, newName);
    const std::string from = CommandSectionName(group, oldName);
    // The new key and section are written before the old ones are removed, while the old section
    // is still there to copy from.
    document.WriteKey(group, newName, "");
    CopySectionIn(document, from, CommandSectionName(group, newName));
    document.EraseSection(from);
    document.DeleteKey(group, oldName);
  });
}

TEditResult TTerminalFileEditor::RemoveCommand(std::string_view group, std::string_view name) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    RequireCommand(TTree(document), group, name);
    // Only this command's section and its key in the group are removed; the group stays even when
    // it becomes empty.
    document.EraseSection(CommandSectionName(group, name));
    document.DeleteKey(group, name);
  });
}

TDuplicateResult TTerminalFileEditor::DuplicateGroup(std::string_view source) {
  return Edit<TDuplicateResult>(*device_, [&](TIniDocument& document, TDuplicateResult& result) {
    const TTree tree(document);
    RequireGroup(tree, source);
    result.Commands = tree.Commands(source);
    // The smallest free number; a name whose sections the file already uses is
    // not free either (group "Sales" with a command "1" owns the section "Sales1").
    for (unsigned n = 1;; ++n) {
      std::string name = std::string(source) + std::to_string(n);
      try {
        CheckNewGroup(tree, name, result.Commands);
      } catch (const TEditRefused& refused) {
        if (refused.Reason() == TEditRefusal::GroupExists || refused.Reason() == TEditRefusal::SectionCollision) {
          continue;
        }
        throw;
      }
      result.NewGroup = std::move(name);
      break;
    }
    // The new group is keyed in [Groups], then each command is keyed and its section copied from
    // the source group's.
    document.WriteKey(kGroupsSection, result.NewGroup, "");
    for (const std::string& command : result.Commands) {
      document.WriteKey(result.NewGroup, command, "");
      CopySectionIn(document, CommandSectionName(source, command), CommandSectionName(result.NewGroup, command));
    }
  });
}

std::vector<std::string> TTerminalFileEditor::ConflictingCommands(std::string_view source,
                                                                  std::string_view target) const {
  // The file is read once and no change is stored; MergeGroup does not use this list and tests the
  // target again inside its own edit.
  const TIniDocument document(LoadWhole(*device_));
  const TTree tree(document);
  std::vector<std::string> conflicts;
  for (const std::string& command : tree.Commands(source)) {
    if (tree.CommandExists(target, command)) conflicts.push_back(command);
  }
  return conflicts;
}

TMergeResult TTerminalFileEditor::MergeGroup(std::string_view source, std::string_view target,
                                             const TMergeAsk& ask) {
  return Edit<TMergeResult>(*device_, [&](TIniDocument& document, TMergeResult& result) {
    std::vector<std::string> commands;
    {
      const TTree tree(document);
      RequireGroup(tree, source);
      RequireGroup(tree, target);
      commands = tree.Commands(source);
      // Ask first and test the new sections against the file as it was.
      for (const std::string& command : commands) {
        if (tree.CommandExists(target, command)) {
          // `ask` is called only for commands the target already has; any choice other than
          // Overwrite leaves the target's command as it is.
          if (ask(command) == TMergeChoice::Overwrite) result.Overwritten.push_back(command);
          continue;
        }
        const std::string section = CommandSectionName(target, command);
        // A collision found for any added command refuses the whole merge before anything is
        // written.
        if (tree.SectionTaken(section)) RefuseCollision(target, command, section);
        result.Added.push_back(command);
      }
    }
    // Writes follow the source group's order; a command neither added nor overwritten is skipped,
    // and the source group itself is kept.
    for (const std::string& command : commands) {
      const bool added = std::find(result.Added.begin(), result.Added.end(), command) != result.Added.end();
      const bool overwritten =
          std::find(result.Overwritten.begin(), result.Overwritten.end(), command) != result.Overwritten.end();
      if (!added && !overwritten) continue;
      document.WriteKey(target, command, "");
      CopySectionIn(document, CommandSectionName(source, command), CommandSectionName(target, command));
    }
  });
}

TCopyResult TTerminalFileEditor::CopyCommandToGroup(std::string_view sourceGroup, std::string_view sourceCommand,
                                                    std::string_view targetGroup, const TCopyAsk& ask,
                                                    std::string_view name) {
  return Edit<TCopyResult>(*device_, [&](TIniDocument& document, TCopyResult& result) {
    const TTree tree(document);
    RequireCommand(tree, sourceGroup, sourceCommand);
    RequireGroup(tree, targetGroup);
    // An empty `name` means the copy keeps the source command's name.
    result.Name = name.empty() ? std::string(sourceCommand) : std::string(name);
    // `ask` is asked again as long as the chosen name exists in the target: Overwrite keeps that
    // name, while Cancel or an empty new name ends the edit with Cancelled set and nothing
    // written.
    while (tree.CommandExists(targetGroup, result.Name)) {
      const TCopyChoice choice = ask(result.Name);
      if (choice.Action == TCopyChoice::TAction::Overwrite) {
        result.Overwritten = true;
        break;
      }
      if (choice.Action == TCopyChoice::TAction::Cancel || choice.NewName.empty()) {
        result.Cancelled = true;
        return;
      }
      result.Name = choice.NewName;
    }
    // An overwrite skips this test because the name exists by choice; a name given through `ask`
    // is only checked here, so a bad one is refused instead of asked about again.
    if (!result.Overwritten) CheckNewCommand(tree, targetGroup, result.Name);
    document.WriteKey(targetGroup, result.Name, "");
    CopySectionIn(document, CommandSectionName(sourceGroup, sourceCommand),
                  CommandSectionName(targetGroup, result.Name));
  });
}

TEditResult TTerminalFileEditor::CopySection(std::string_view source, std::string_view destination) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    // Only the destination name is checked; the source is whatever section name is given.
    if (auto problem = CheckEditName(destination, "section")) Refuse(TEditRefusal::InvalidName, *problem);
    CopySectionIn(document, source, destination);
  });
}

// ---- field lists ----

std::vector<TCommandField> TTerminalFileEditor::ReadCommandFields(std::string_view section) const {
  const TIniDocument document(LoadWhole(*device_));
  // These readers cut each value at the reader's limit, as the grids see it; the *ForChange
  // helpers read whole before any rewrite.
  return ParseGridCommands(document.ReadValue(section, CommandsKey, "", TExtIniFile::kValueLimit));
}

std::vector<TAnswerField> TTerminalFileEditor::ReadAnswerFields(std::string_view section) const {
  const TIniDocument document(LoadWhole(*device_));
  return ParseGridAnswers(document.ReadValue(section, AnswersKey, "", TExtIniFile::kValueLimit));
}

std::vector<std::string> TTerminalFileEditor::ReadItemList(std::string_view section, int fieldNumber) const {
  const TIniDocument document(LoadWhole(*device_));
  // Item lists and notes are read with TIniFile's limit, not the extended reader's.
  return DecodeCommaList(document.ReadValue(section, ItemListKey(fieldNumber), "", TIniFile::kValueLimit));
}

std::vector<std::string> TTerminalFileEditor::ReadNotes(std::string_view section) const {
  const TIniDocument document(LoadWhole(*device_));
  return DecodeCommaList(document.ReadValue(section, NotesKey, "", TIniFile::kValueLimit));
}

TEditResult TTerminalFileEditor::AddCommandField(std::string_view section, const TCommandFieldEntry& entry) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    std::vector<TCommandField> fields = CommandFieldsForChange(document, section);
    // A list already at MaxDynamicFields refuses the addition, so the count never passes that
    // maximum through this method.
    if (fields.size() >= MaxDynamicFields) Refuse(TEditRefusal::TooManyFields, std::string(kTextMaximumFieldsReached));
    TCommandField field = entry.Field;
    CheckCommandField(field);
    // The first field sets the mode as 0 or 1, and later fields take the first field's mode, so a
    // list keeps one mode.
    field.Mode = fields.empty() ? (field.Mode == 0 ? 0 : 1) : fields.front().Mode;
    fields.push_back(field);
    // The new field's number is the list's new size, which keys its item list: with two fields
    // stored, the items go under ItemListKey(3).
    const int number = static_cast<int>(fields.size());
    if (!entry.Items.empty()) {
      const std::string key = ItemListKey(number);
      document.WriteKey(section, key, StoredListValue(entry.Items, "combo box line", key, section));
    }
    // Notes are stored only with the first field.
    if (number == 1 && !entry.Notes.empty()) {
      document.WriteKey(section, NotesKey, StoredListValue(entry.Notes, "note", NotesKey, section));
    }
    WriteCommandsIn(document, section, fields);
  });
}

TEditResult TTerminalFileEditor::ModifyCommandField(std::string_view section, int number,
                                                    const TCommandFieldEntry& entry) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    std::vector<TCommandField> fields = CommandFieldsForChange(document, section);
    RequireFieldNumber(number, fields.size(), "command");
    TCommandField field = entry.Field;
    const auto index = static_cast<std::size_t>(number - 1);
    const TCommandField& stored = fields[index];
    // A stored mode other than 0 and 1 reads as the DGI port, as the dialog shows it.
    const bool sameMode = (field.Mode == 0) == (stored.Mode == 0);
    // Only field 1 may change the mode; every other field keeps the stored mode whatever the entry
    // says.
    field.Mode = number == 1 && !sameMode ? (field.Mode == 0 ? 0 : 1) : stored.Mode;
    // Only what differs from the file is written: a field given back unchanged
    // leaves its bytes (numbers, quotes, values the reader cuts) as they are.
    if (field != stored) {
      CheckCommandField(field);
      fields[index] = field;
      WriteCommandsIn(document, section, fields);
    }
    const std::string key = ItemListKey(number);
    // Items are compared with the list as the reader gives it; an empty entry deletes the key and
    // a changed one rewrites it.
    if (entry.Items != DecodeCommaList(document.ReadValue(section, key, "", TIniFile::kValueLimit))) {
      if (entry.Items.empty()) {
        document.DeleteKey(section, key);
      } else {
        document.WriteKey(section, key, StoredListValue(entry.Items, "combo box line", key, section));
      }
    }
    // Notes are looked at only for field 1 and, unlike item lists, are rewritten through
    // StoredListValue even when given empty.
    if (number == 1 && entry.Notes != DecodeCommaList(document.ReadValue(section, NotesKey, "", TIniFile::kValueLimit))) {
      document.WriteKey(section, NotesKey, StoredListValue(entry.Notes, "note", NotesKey, section));
    }
  });
}

TEditResult TTerminalFileEditor::RemoveCommandField(std::string_view section, int number) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    std::vector<TCommandField> fields = CommandFieldsForChange(document, section);
    RequireFieldNumber(number, fields.size(), "command");
    const int count = static_cast<int>(fields.size());
    // Item lists above the removed field move down one number: with 4 fields and field 2 removed,
    // list 3 becomes 2 and list 4 becomes 3, and an empty list is dropped instead of moved.
    for (int i = number; i < count; ++i) {
      const std::string next = ReadWhole(document, section, ItemListKey(i + 1));
      if (next.empty()) {
        document.DeleteKey(section, ItemListKey(i));
      } else {
        // Values read whole come back without their quotes, so the quotes are put back when
        // written.
        document.WriteKey(section, ItemListKey(i), "\"" + next + "\"");
      }
    }
    // The highest number is now unused and its key is removed; the Notes key is removed on every
    // field removal.
    document.DeleteKey(section, ItemListKey(count));
    document.DeleteKey(section, NotesKey);
    fields.erase(fields.begin() + (number - 1));
    WriteCommandsIn(document, section, fields);
  });
}

TEditResult TTerminalFileEditor::AddAnswerField(std::string_view section, const TAnswerField& field) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    std::vector<TAnswerField> fields = AnswerFieldsForChange(document, section);
    // As for command fields, an answer list at MaxDynamicFields takes no more.
    if (fields.size() >= MaxDynamicFields) Refuse(TEditRefusal::TooManyFields, std::string(kTextMaximumFieldsReached));
    fields.push_back(NormalisedAnswer(field));
    WriteAnswersIn(document, section, fields);
  });
}

TEditResult TTerminalFileEditor::ModifyAnswerField(std::string_view section, int number, const TAnswerField& field) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    std::vector<TAnswerField> fields = AnswerFieldsForChange(document, section);
    RequireFieldNumber(number, fields.size(), "answer");
    TAnswerField& stored = fields[static_cast<std::size_t>(number - 1)];
    // Decimal digits mean nothing for a type other than Currency: a stored number
    // there is no change the user made.
    TAnswerField shown = stored;
    // Both sides are compared with decimals zeroed for non-Currency types: a stored Date field
    // with 3 decimals given back with 0 counts as unchanged, and nothing is written.
    if (shown.Type != kTextCurrency) shown.Decimals = 0;
    if (field == shown) return;
    stored = NormalisedAnswer(field);
    WriteAnswersIn(document, section, fields);
  });
}

TEditResult TTerminalFileEditor::RemoveAnswerField(std::string_view section, int number) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    std::vector<TAnswerField> fields = AnswerFieldsForChange(document, section);
    RequireFieldNumber(number, fields.size(), "answer");
    // Answer fields carry no item lists, so nothing else has to be renumbered.
    fields.erase(fields.begin() + (number - 1));
    WriteAnswersIn(document, section, fields);
  });
}

TEditResult TTerminalFileEditor::WriteCommandFields(std::string_view section, const std::vector<TCommandField>& fields) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    // A whole list may be exactly MaxDynamicFields long; only more is refused, unlike the add
    // methods, which refuse at the maximum.
    if (fields.size() > MaxDynamicFields) Refuse(TEditRefusal::TooManyFields, std::string(kTextMaximumFieldsReached));
    // Every field is checked before anything is written, and the modes are written as given.
    for (const TCommandField& field : fields) CheckCommandField(field);
    WriteCommandsIn(document, section, fields);
  });
}

TEditResult TTerminalFileEditor::WriteAnswerFields(std::string_view section, const std::vector<TAnswerField>& fields) {
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) {
    if (fields.size() > MaxDynamicFields) Refuse(TEditRefusal::TooManyFields, std::string(kTextMaximumFieldsReached));
    std::vector<TAnswerField> normalised;
    // Each answer is checked and has its decimals zeroed outside Currency before the list is
    // assembled.
    for (const TAnswerField& field : fields) normalised.push_back(NormalisedAnswer(field));
    WriteAnswersIn(document, section, normalised);
  });
}

// ---- [General] ----

TEditResult TTerminalFileEditor::WriteGeneral(const TGeneralSettings& settings) {
  // The model:: qualifier reaches the free WriteGeneral, which this member of the same name would
  // otherwise hide.
  return Edit(*device_, [&](TIniDocument& document, TEditResult&) { model::WriteGeneral(document, settings); });
}

// ---- undo ----

TEditResult TTerminalFileEditor::RestoreBytes(const std::string& expected, const std::string& bytes) {
  TContentChange done = ChangeContent(*device_, [&](const std::string& before) {
    // `expected` is the content the undone edit left; any other content means the file changed
    // since, and nothing is overwritten.
    if (before != expected) {
      Refuse(TEditRefusal::FileChanged, "Cannot undo: " + device_->Name() +
                                            " has been changed by something else since the last edit");
    }
    // The whole file is replaced by `bytes`, and the returned Before and After let a caller undo
    // this restore the same way.
    return bytes;
  });
  return TEditResult{std::move(done.Before), std::move(done.After)};
}

}  // namespace quorvel::model
