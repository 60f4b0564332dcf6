// SPDX-License-Identifier: MIT
// quorvel-cli edit FILE field ... and answer ...: the field lists of a command,
// each record built by the rules of its dialog.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_edit.h"
#include "cli/cli_editsupport.h"
#include "model/convert.h"
#include "model/extinifile.h"
#include "model/fileedit.h"
#include "model/inputfilter.h"
#include "model/textnumbers.h"

namespace quorvel::cli::edit {
namespace {

using model::TAnswerField;
using model::TCommandField;
using model::TCommandFieldEntry;
using model::TEditRefusal;
using model::TEditRefused;
using model::TTerminalFileEditor;

// RunEdit catches this as a refusal (the file unchanged, exit 1), not as a malformed command line.
[[noreturn]] void RefuseValue(const std::string& why) { throw TEditRefused(TEditRefusal::InvalidValue, why); }

// A name from `names` without regard to case; its code is its place.
int CodeFromName(const std::string& given, const std::vector<std::string>& names, const char* what) {
  // The index in names is the code, and names match without regard to case: CodeFromName("FISCAL",
  // {"host", "fiscal"}, ...) gives 1.
  for (std::size_t code = 0; code < names.size(); ++code) {
    if (model::SameIniName(given, names[code])) return static_cast<int>(code);
  }
  std::string known;
  // The refusal lists every accepted name, e.g. "one of host, fiscal".
  for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
  RefuseValue(std::string("Unknown ") + what + " \"" + given + "\"; one of " + known);
}

// A length or digit count as its box takes it: digits only.
int Digits(const std::string& text, const char* option) {
  // An empty text or any non-digit, a sign included, is refused before parsing, so "-1" and "+3"
  // fail. A value ParseDecimalInt32 cannot give is refused as well.
  bool digits = !text.empty();
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  const std::optional<std::int32_t> value = digits ? model::ParseDecimalInt32(text) : std::nullopt;
  if (!value) RefuseValue(std::string(option) + " takes a number of digits 0 to 9, not \"" + text + "\"");
  return *value;
}

// Field numbers count from 1. Zero, negative or non-numeric words are usage errors (exit 2). A
// number past the last field is refused later, against the stored list.
int FieldNumber(const std::string& text) {
  const std::optional<std::int32_t> value = model::ParseDecimalInt32(text);
  if (!value || *value < 1) throw TUsageError("the field number must be 1 or more, not \"" + text + "\"");
  return *value;
}

// The two forms of one switch in the same call are a usage error, even though BuildCommandField
// would apply both in a fixed order.
void ExclusiveFlags(const TEditArgs& args, const char* on, const char* off) {
  if (args.Has(on) && args.Has(off)) throw TUsageError(std::string(on) + " and " + off + " exclude each other");
}

// Refuses an option whose dialog box is disabled. why is appended, e.g. "for text type X with
// control Y".
void RefuseDisabled(const TEditArgs& args, const char* option, bool enabled, const std::string& why) {
  if (args.Has(option) && !enabled) RefuseValue(std::string(option) + " cannot be given " + why);
}

// These option sets are passed to ReadEditArgs. --item and --note are repeatable, and modify alone
// has the --no- forms.
const std::set<std::string> kFieldValues = {"--caption", "--hint",     "--type", "--control", "--default",
                                            "--max",     "--min",      "--decimals", "--mode"};
const std::set<std::string> kFieldLists = {"--item", "--note"};
const std::set<std::string> kFieldAddFlags = {"--required", "--readonly", "--autoinc"};
const std::set<std::string> kFieldModifyFlags = {"--required",    "--readonly", "--autoinc", "--no-required",
                                                 "--no-readonly", "--no-autoinc", "--no-items", "--no-notes"};

// The record the dialog would hand over for these options, starting from the
// stored field (modify) or a new field (add). `number` is the field's number.
TCommandFieldEntry BuildCommandField(const TEditArgs& args, TCommandFieldEntry entry, int number, bool existing) {
  // stored keeps the field as it was before any option, so a change of type can be detected below.
  TCommandField& field = entry.Field;
  const TCommandField stored = field;

  if (const std::string* caption = args.Value("--caption")) field.Caption = *caption;
  if (const std::string* hint = args.Value("--hint")) field.Hint = *hint;
  // The check comes after the options are applied, so on modify a stored caption satisfies it
  // without --caption.
  if (field.Caption.empty()) RefuseValue("The caption must not be empty");
  // The dialog's limit is for what is typed: a stored text already longer is kept.
  if (args.Value("--caption")) CheckTextLength(field.Caption, model::kFieldCaptionMaxLength, "caption");
  if (args.Value("--hint")) CheckTextLength(field.Hint, model::kFieldCaptionMaxLength, "hint");

  if (const std::string* mode = args.Value("--mode")) {
    // The mode belongs to field 1, because the command has a single mode.
    if (number != 1) RefuseValue("--mode can be given for field 1 only: the command has one mode");
    field.Mode = CodeFromName(*mode, {"host", "fiscal"}, "mode");
  }
  if (args.Has("--note") && number != 1) RefuseValue("--note can be given for field 1 only: the notes are the command's");
  if (args.Has("--no-notes") && number != 1) RefuseValue("--no-notes can be given for field 1 only");

  const std::string* type = args.Value("--type");
  const std::string* control = args.Value("--control");
  if (type) field.TextType = CodeFromName(*type, model::TextTypeNames(), "text type");
  if (control) field.ControlType = CodeFromName(*control, model::ControlTypeNames(), "control type");
  // With opening false, the boxes tell which text type the chosen control forces.
  const model::TFieldBoxes boxes =
      model::CommandFieldBoxes(field.TextType, field.ControlType, false);
  // A --type the control does not accept is refused. Without --type, the forced type is taken
  // silently at the next line.
  if (type && boxes.TextType != field.TextType) {
    RefuseValue("The " + model::ControlTypeName(field.ControlType) + " control takes the text type " +
                model::TextTypeName(boxes.TextType));
  }
  field.TextType = boxes.TextType;
  // An existing field whose types stay opens with its stored values in place.
  const bool opening = existing && field.TextType == stored.TextType && field.ControlType == stored.ControlType;
  const model::TFieldBoxes rule = model::CommandFieldBoxes(field.TextType, field.ControlType, opening);
  const std::string forType = "for text type " + model::TextTypeName(field.TextType) + " with control " +
                              model::ControlTypeName(field.ControlType);

  // Every disabled option is refused before any box value is changed.
  RefuseDisabled(args, "--default", rule.DefaultTextEnabled, forType);
  RefuseDisabled(args, "--max", rule.MaxLengthEnabled, forType);
  RefuseDisabled(args, "--min", rule.MinLengthEnabled, forType);
  RefuseDisabled(args, "--decimals", rule.DecimalsEnabled, forType);
  RefuseDisabled(args, "--item", rule.ItemsEnabled, forType);

  // The boxes show what the dialog would show; an option changes an enabled one.
  const model::TCommandField shown = model::ShownBoxValues(rule, field);
  field.DefaultText = shown.DefaultText;
  field.MaxLength = shown.MaxLength;
  field.MinLength = shown.MinLength;
  field.Decimals = shown.Decimals;
  const std::string* givenDefault = args.Value("--default");
  if (givenDefault) field.DefaultText = *givenDefault;
  // A stored default the field keeps is not checked again: only what is given is.
  const bool checkDefault = givenDefault != nullptr || !opening;
  if (checkDefault && !model::TextFits(rule.DefaultTextFilter, field.DefaultText)) {
    RefuseValue("The default text \"" + field.DefaultText + "\" does not fit text type " +
                model::TextTypeName(field.TextType));
  }
  // A DefaultTextMaxLength of 0 or less sets no length limit here.
  if (checkDefault && rule.DefaultTextMaxLength > 0 &&
      field.DefaultText.size() > static_cast<std::size_t>(rule.DefaultTextMaxLength)) {
    RefuseValue("The default text \"" + field.DefaultText + "\" is longer than " +
                std::to_string(rule.DefaultTextMaxLength) + " characters for text type " +
                model::TextTypeName(field.TextType));
  }

  // Given digit counts override the shown values. Beyond RefuseDisabled, the rule does not
  // range-check them.
  for (auto [value, option] : {std::pair{&field.MaxLength, "--max"}, std::pair{&field.MinLength, "--min"},
                                std::pair{&field.Decimals, "--decimals"}}) {
    if (const std::string* text = args.Value(option)) *value = Digits(*text, option);
  }

  // The switch pairs are exclusive on modify, so the order of these lines does not decide
  // anything.
  if (args.Has("--required")) field.Required = true;
  if (args.Has("--no-required")) field.Required = false;
  if (args.Has("--readonly")) field.ReadOnly = true;
  if (args.Has("--no-readonly")) field.ReadOnly = false;
  if (args.Has("--autoinc")) field.AutoIncrement = true;
  if (args.Has("--no-autoinc")) field.AutoIncrement = false;

  // Items are dropped when their box is disabled or --no-items is given. Any --item list replaces
  // the whole list rather than appending to it.
  if (!rule.ItemsEnabled || args.Has("--no-items")) entry.Items.clear();
  if (const auto items = args.Values.find("--item"); items != args.Values.end()) entry.Items = items->second;
  if (args.Has("--no-notes")) entry.Notes.clear();
  // Notes work the same way. Only field 1 can reach this with --note or --no-notes.
  if (const auto notes = args.Values.find("--note"); notes != args.Values.end()) entry.Notes = notes->second;
  return entry;
}

// The new field is numbered after the stored ones: three fields give number 4.
int FieldAdd(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, kFieldValues, kFieldLists, kFieldAddFlags);
  RequirePositional(args, 1);
  // A missing caption is a usage error (exit 2) here, before the file is read.
  if (!args.Has("--caption")) throw TUsageError("--caption is required");
  const TCommandPath path = ResolveCommandPath(file, args.Positional[0]);
  TTerminalFileEditor editor(file);
  const std::vector<TCommandField> fields = editor.ReadCommandFields(path.Section());
  TCommandFieldEntry entry;
  // A new field takes the mode of field 1, so the command keeps one mode. The first field starts
  // from the default TCommandField mode.
  if (!fields.empty()) entry.Field.Mode = fields.front().Mode;
  const int number = static_cast<int>(fields.size()) + 1;
  // existing is false, so the default text is always checked against the rule.
  editor.AddCommandField(path.Section(), BuildCommandField(args, entry, number, false));
  return kExitOk;
}

int FieldModify(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, kFieldValues, kFieldLists, kFieldModifyFlags);
  RequirePositional(args, 2);
  ExclusiveFlags(args, "--required", "--no-required");
  ExclusiveFlags(args, "--readonly", "--no-readonly");
  ExclusiveFlags(args, "--autoinc", "--no-autoinc");
  ExclusiveFlags(args, "--item", "--no-items");
  ExclusiveFlags(args, "--note", "--no-notes");
  // The number is parsed before the path is resolved, so a malformed number is a usage error
  // whatever the path.
  const int number = FieldNumber(args.Positional[1]);
  const TCommandPath path = ResolveCommandPath(file, args.Positional[0]);
  TTerminalFileEditor editor(file);
  const std::vector<TCommandField> fields = editor.ReadCommandFields(path.Section());
  // A number above the stored count is a not-found refusal, not a usage error.
  if (static_cast<std::size_t>(number) > fields.size()) {
    throw TEditRefused(TEditRefusal::NotFound, "There is no command field number " + std::to_string(number));
  }
  // The entry starts from the stored field and its item list. Notes are read for field 1 only.
  TCommandFieldEntry entry{fields[static_cast<std::size_t>(number - 1)], editor.ReadItemList(path.Section(), number),
                           number == 1 ? editor.ReadNotes(path.Section()) : std::vector<std::string>{}};
  editor.ModifyCommandField(path.Section(), number, BuildCommandField(args, entry, number, true));
  return kExitOk;
}

int FieldRemove(const std::string& file, const std::vector<std::string>& raw) {
  // Removal takes no options, only the path and the number.
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 2);
  const int number = FieldNumber(args.Positional[1]);
  // Whether the number exists is left to the editor.
  TTerminalFileEditor(file).RemoveCommandField(ResolveCommandPath(file, args.Positional[0]).Section(), number);
  return kExitOk;
}

// The answer dialog: Decimal digits is a box of Currency fields only.
TAnswerField BuildAnswerField(const TEditArgs& args, TAnswerField field, bool existing) {
  // The stored type decides whether stored decimals survive a Currency field with no --decimals.
  const int storedType = field.Type;
  if (const std::string* caption = args.Value("--caption")) field.Caption = *caption;
  if (const std::string* type = args.Value("--type")) field.Type = CodeFromName(*type, model::TextTypeNames(), "text type");
  // Only Currency keeps decimals. A Text field changed to Currency without --decimals gets 0,
  // while a Currency field keeps its stored count.
  if (field.Type != model::kTextCurrency) {
    RefuseDisabled(args, "--decimals", false, "for text type " + model::TextTypeName(field.Type));
    field.Decimals = 0;
  } else if (const std::string* decimals = args.Value("--decimals")) {
    field.Decimals = Digits(*decimals, "--decimals");
  } else if (!existing || storedType != model::kTextCurrency) {
    field.Decimals = 0;
  }
  return field;
}

int AnswerAdd(const std::string& file, const std::vector<std::string>& raw) {
  // No flags and no repeatable options: every value option is single.
  const TEditArgs args = ReadEditArgs(raw, {"--caption", "--type", "--decimals"}, {}, {});
  RequirePositional(args, 1);
  // As with fields, a missing caption is a usage error.
  if (!args.Has("--caption")) throw TUsageError("--caption is required");
  const TCommandPath path = ResolveCommandPath(file, args.Positional[0]);
  // A new answer field starts from a default TAnswerField.
  TTerminalFileEditor(file).AddAnswerField(path.Section(), BuildAnswerField(args, {}, false));
  return kExitOk;
}

int AnswerModify(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {"--caption", "--type", "--decimals"}, {}, {});
  RequirePositional(args, 2);
  const int number = FieldNumber(args.Positional[1]);
  const TCommandPath path = ResolveCommandPath(file, args.Positional[0]);
  TTerminalFileEditor editor(file);
  const std::vector<TAnswerField> fields = editor.ReadAnswerFields(path.Section());
  // Numbers past the stored answer fields are refused as not found.
  if (static_cast<std::size_t>(number) > fields.size()) {
    throw TEditRefused(TEditRefusal::NotFound, "There is no answer field number " + std::to_string(number));
  }
  editor.ModifyAnswerField(path.Section(), number,
                           BuildAnswerField(args, fields[static_cast<std::size_t>(number - 1)], true));
  return kExitOk;
}

int AnswerRemove(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 2);
  const int number = FieldNumber(args.Positional[1]);
  TTerminalFileEditor(file).RemoveAnswerField(ResolveCommandPath(file, args.Positional[0]).Section(), number);
  return kExitOk;
}


}  // namespace

// Registers the verbs of the field family. These usage strings are what edit --help prints.
QUORVEL_EDIT_FAMILY(field, {
    {"add", "field add GROUP/COMMAND --caption TEXT [--hint TEXT] [--type NAME] [--control NAME] [--default TEXT] "
            "[--max N] [--min N] [--decimals N] [--required] [--readonly] [--autoinc] [--mode host|fiscal] "
            "[--item TEXT]... [--note LINE]...", FieldAdd},
    {"modify", "field modify GROUP/COMMAND N [the options of add] [--no-required] [--no-readonly] [--no-autoinc] "
               "[--no-items] [--no-notes]", FieldModify},
    {"remove", "field remove GROUP/COMMAND N", FieldRemove},
});

// Registers the answer family the same way.
QUORVEL_EDIT_FAMILY(answer, {
    {"add", "answer add GROUP/COMMAND --caption TEXT [--type NAME] [--decimals N]", AnswerAdd},
    {"modify", "answer modify GROUP/COMMAND N [--caption TEXT] [--type NAME] [--decimals N]", AnswerModify},
    {"remove", "answer remove GROUP/COMMAND N", AnswerRemove},
});

}  // namespace quorvel::cli::edit
