// SPDX-License-Identifier: MIT
// quorvel-cli edit FILE rc ... and fixed ...: the return-code and fixed-answer tables
// changed as their editors change them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_edit.h"
#include "model/answertables.h"
#include "model/colors.h"
#include "model/fileedit.h"
#include "model/textnumbers.h"

namespace quorvel::cli::edit {
namespace {

using model::TEditRefusal;
using model::TEditRefused;

// ---- rc ----

int RcAdd(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 2);
  // CODE and TEXT are passed to the table unchanged, and the table does its own checking.
  model::TReturnCodeTable(file).Add(args.Positional[0], args.Positional[1]);
  return kExitOk;
}

// The row of CODE: by its number, or as written for a stored code that is no number.
std::size_t RowOf(const model::TReturnCodeTable& table, const std::string& code, const std::string& file) {
  const std::optional<std::size_t> row = table.Find(code);
  // A code the table cannot find becomes a NotFound refusal that names both the code and the file.
  if (!row) throw TEditRefused(TEditRefusal::NotFound, "There is no return code " + code + " in " + file);
  return *row;
}

int RcModify(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 3);
  // One table object serves both the lookup and the change, so the row number found refers to the
  // table as it was loaded.
  model::TReturnCodeTable table(file);
  // The old CODE locates the row. NEWCODE and TEXT then replace that row's contents.
  table.Modify(RowOf(table, args.Positional[0], file), args.Positional[1], args.Positional[2]);
  return kExitOk;
}

int RcRemove(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 1);
  model::TReturnCodeTable table(file);
  // The row is found the same way as for modify, so an unknown code is refused before anything is
  // removed.
  table.Remove(RowOf(table, args.Positional[0], file));
  return kExitOk;
}

// ---- fixed ----

const std::set<std::string> kRecordOptions{"--panel", "--mask", "--result", "--text", "--color"};

std::string SectionOf(const std::string& word) {
  // Each word maps to the model's section name for that table. Any other word is a usage error.
  if (word == "fiscal") return std::string(model::kSectionFiscalAnswer);
  if (word == "printer") return std::string(model::kSectionPrinterAnswer);
  throw TUsageError("fiscal or printer, not " + word);
}

// N, the record's position from 1.
std::size_t IndexOf(const std::string& number) {
  // Example: "3" gives index 2. "0", a negative number and text that does not parse as a decimal
  // all give a usage error.
  const auto value = model::ParseDecimalInt32(number);
  if (!value || *value < 1) throw TUsageError("a record number counts from 1, not " + number);
  return static_cast<std::size_t>(*value - 1);
}

// A colour as the file writes it: one of the sixteen standard names (any case), or
// "$" and 8 hexadecimal digits.
model::TColor ColorFromText(const std::string& text) {
  // The standard names are tried first, so a text that is a standard name never reaches the
  // hexadecimal form.
  for (const model::TColorName& color : model::StandardColors())
    if (model::SameIniName(color.Name, text)) return color.Value;
  // Nine characters means "$" followed by exactly 8 digits, for example "$00FF0000". The digits
  // are parsed with 0xFFFFFFFF as their upper bound.
  if (text.size() == 9 && text[0] == '$')
    if (const auto value = model::ParseHexDigits(std::string_view(text).substr(1), 0xFFFFFFFF)) return *value;
  throw TEditRefused(TEditRefusal::InvalidValue,
                     "Unknown colour '" + text + "': clBlack ... clWhite, or $ and 8 hexadecimal digits");
}

// The record from `row` with the options given put in its place, checked as the
// record dialog checks it.
model::TFixedAnswerRow ChangedRow(const model::TFixedAnswerRow& row, const TEditArgs& args) {
  // An option given on the line replaces that field. A field whose option is absent keeps the
  // row's current text.
  const auto value = [&](const char* option, const std::string& kept) {
    const std::string* given = args.Value(option);
    return given ? *given : kept;
  };
  // A --color value is parsed as the file writes colours. Without it, the row's stored colour text
  // is converted instead.
  const std::string* color = args.Value("--color");
  return model::MakeFixedAnswerRow(value("--panel", row.Panel), value("--mask", row.Mask),
                                   value("--result", row.Result), value("--text", row.Text),
                                   color ? ColorFromText(*color) : model::StringToColor(row.Color));
}

int FixedAdd(const std::string& file, const std::vector<std::string>& raw) {
  // All five record options take values.
  const TEditArgs args = ReadEditArgs(raw, kRecordOptions, {}, {});
  RequirePositional(args, 1);
  const std::string section = SectionOf(args.Positional[0]);
  // Each of these four options is required for a new record. --color is optional.
  for (const char* option : {"--panel", "--mask", "--result", "--text"})
    if (!args.Has(option)) throw TUsageError("fixed add needs --panel, --mask, --result and --text");
  model::TFixedAnswerSection table(file, section);
  // The record is built from a blank row coloured clBlack, so a new record without --color comes
  // out black.
  table.Add(ChangedRow({"", "", "", "", "clBlack"}, args));
  return kExitOk;
}

int FixedModify(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, kRecordOptions, {}, {});
  RequirePositional(args, 2);
  const std::string section = SectionOf(args.Positional[0]);
  // The record number is parsed before the table is opened, so a bad number fails as a usage error
  // without reading the file.
  const std::size_t index = IndexOf(args.Positional[1]);
  model::TFixedAnswerSection table(file, section);
  // Only the options given change the record. Every other field is carried over from the current
  // row at that index.
  table.Modify(index, ChangedRow(table.Row(index), args));
  return kExitOk;
}

int FixedRemove(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 2);
  const std::string section = SectionOf(args.Positional[0]);
  const std::size_t index = IndexOf(args.Positional[1]);
  // Section and number are checked in the same order as for modify before the record is removed.
  model::TFixedAnswerSection(file, section).Remove(index);
  return kExitOk;
}

}  // namespace

// Registers the rc subcommands with their usage lines and handlers.
QUORVEL_EDIT_FAMILY(rc, {
                            {"add", "rc add CODE TEXT", RcAdd},
                            {"modify", "rc modify CODE NEWCODE TEXT", RcModify},
                            {"remove", "rc remove CODE", RcRemove},
                        });

// The fixed subcommands name their table, fiscal or printer, as the first argument.
QUORVEL_EDIT_FAMILY(fixed, {
                               {"add",
                                "fixed add fiscal|printer --panel N --mask HEX --result HEX --text TEXT "
                                "[--color NAME]",
                                FixedAdd},
                               {"modify", "fixed modify fiscal|printer N [--panel N] [--mask HEX] ...", FixedModify},
                               {"remove", "fixed remove fiscal|printer N", FixedRemove},
                           });

}  // namespace quorvel::cli::edit
