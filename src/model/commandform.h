// SPDX-License-Identifier: MIT
#pragma once
// A command's input form as the terminal window builds it, without widgets: the
// command found by its group and name, its field records, each control's starting
// content, and a typed value taken as the field's control would take it. The
// terminal window's rules, shared by `quorvel-cli send` and the plan engine. Qt-free.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "model/sendtext.h"
#include "model/terminalfile.h"

namespace quorvel::model {

// A caption as its label shows it: "&" marks the access key, "&&" is one "&".
std::string CaptionText(const std::string& caption);

// Whether the file lists the group and, in it, the command (names compared without
// regard to case, as every reader of the file compares them).
bool HasCommand(const TIniReader& file, const std::string& group, const std::string& command);

// Every (group, command) of the file that "GROUP/COMMAND" can name: a group or command
// name may hold "/" itself, so each "/" is tried. One entry: the command; none: no
// such command; more: the path is ambiguous.
std::vector<std::pair<std::string, std::string>> CommandsNamed(const TIniReader& file, const std::string& path);

// The group and command whose record section is `section` (group name and command
// name joined, compared without regard to case); nullopt when the file lists none.
std::optional<std::pair<std::string, std::string>> CommandOfSection(const TIniReader& file, const std::string& section);

struct TCommandForm {
  std::string section;  // "GROUPCOMMAND"
  TCommandDefinition definition;
  std::vector<TFieldEntry> entries;  // one per field, its control's starting content
};

// The form of a command the file has (see HasCommand). Throws TConvertError for a
// record the window could not read.
TCommandForm LoadCommandForm(const TIniMemory& file, const std::string& group, const std::string& command);

// The control's starting content: the default text, or the first drop-down item;
// a date or time control starts at today's date and the current time.
TFieldEntry StartingEntry(const TIniMemory& file, const std::string& section, const TCommandField& field,
                          std::size_t index);

// Puts a typed text into the entry as the field's control would take it: typed
// through the input rules of its text type and its maximum length, or picked from
// its list; a date control takes YYYY-MM-DD, a time control HH:MM:SS; a read-only
// field keeps its starting text. Returns the rule the text breaks ("digits only"),
// or nullopt when the control holds it (entry changed then, else left as it was).
std::optional<std::string> TakeFieldText(const TIniMemory& file, const std::string& section,
                                         const TCommandField& field, std::size_t index, const std::string& text,
                                         TFieldEntry& entry);

// The text the form shows for field `index` of a command that sent `bytes` (after
// escape expansion): for a text control, the text that typed into it sends those
// bytes, tried as the answer page shows a value of the field's type without leading
// zeros (2.50 for a currency sent as 0000000250), as it shows it, and as the bytes are; for a date or time control,
// the value as the answer page shows a date (by `general`'s formats) or a time.
// nullopt when no typed text sends the bytes.
std::optional<std::string> FormTextOf(const TIniMemory& file, const std::string& section, const TCommandField& field,
                                      std::size_t index, const std::string& bytes, const TGeneralSettings& general);

// A field named by its caption (compared without "&" and without regard to case) or
// by its number from 1. Either the 0-based index or, when there is none or more
// than one field of that caption, why ("no field X", "2 fields are captioned X").
struct TFieldLookup {
  std::optional<std::size_t> index;
  std::string problem;
  bool ambiguous = false;  // more than one field has the caption
};
TFieldLookup FindFieldByCaption(const std::vector<std::string>& captions, const std::string& key);
std::vector<std::string> CommandCaptions(const std::vector<TCommandField>& fields);
std::vector<std::string> AnswerCaptions(const std::vector<TAnswerField>& fields);

// ---- a command named by its path, loaded and filled as everything that sends one does ----

// Why a command cannot be sent as asked: one set of texts for every sender and checker.
struct TCommandRefusal {
  enum class TKind { NotAPath, Unknown, Ambiguous, Unreadable, NoCommandField, UnknownField, FieldRefused };
  TKind kind;
  std::string text;       // the whole refusal
  std::size_t field = 0;  // FieldRefused: the field's 0-based index
  std::string rule;       // FieldRefused: the rule the text breaks ("digits only")
};

// How the user named the command, for the refusal texts: what holds the path
// ("--command", "\"send\"") and the terminal file's name as the user knows it.
struct TCommandNaming {
  std::string holder;
  std::string fileName;
};

// A command as a sender holds it: its form once; each send fills a copy of the entries.
struct TLoadedCommand {
  std::string path;  // "GROUP/COMMAND" as the user wrote it
  TCommandForm form;
  bool dgi = false;
};

// Loads the command "GROUP/COMMAND" names (see CommandsNamed). Refuses, leaving
// `command` alone:
//   a path without "/"                     HOLDER wants GROUP/COMMAND: PATH
//   a path that names no command           unknown command "PATH" in FILE
//   a path that names more than one        ambiguous command "PATH": more than one group and command have that path
//   a record the window could not read     command "PATH" cannot be read: WHY
//   a command without command fields       command PATH has no command field
std::optional<TCommandRefusal> LoadCommand(const TIniMemory& file, const std::string& path,
                                           const TCommandNaming& naming, TLoadedCommand& command);

// The refusal of a command whose records (its answer's too) the window could not read.
TCommandRefusal UnreadableCommand(const std::string& path, const std::string& why);

// The command's starting entries as a form built now shows them (a loaded form's
// dates and times are those of its loading).
std::vector<TFieldEntry> FreshEntries(const TIniMemory& file, const TLoadedCommand& command);

// The field `key` names (see FindFieldByCaption), or the refusal "no field KEY ... in
// command PATH" (or the ambiguous caption's text).
std::optional<TCommandRefusal> FindCommandField(const TLoadedCommand& command, const std::string& key,
                                                std::size_t& index);

// Takes `text` into entries[index] as the field's control takes it (see TakeFieldText).
// Refuses with 'field "CAPTION" refuses "TEXT"NOTE: RULE', the entry left as it was;
// `note` (" (row 2)") says which of several texts it was.
std::optional<TCommandRefusal> TakeCommandField(const TIniMemory& file, const TLoadedCommand& command,
                                                std::size_t index, const std::string& text,
                                                std::vector<TFieldEntry>& entries, const std::string& note = {});

// Both of the above for each (field, text) in order; the first refusal ends the filling.
using TFieldTexts = std::vector<std::pair<std::string, std::string>>;
std::optional<TCommandRefusal> FillCommandFields(const TIniMemory& file, const TLoadedCommand& command,
                                                 const TFieldTexts& texts, std::vector<TFieldEntry>& entries);

}  // namespace quorvel::model
