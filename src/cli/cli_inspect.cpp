// SPDX-License-Identifier: MIT
// quorvel-cli inspect FILE: prints what the terminal window reads from a
// terminal file, one line per item. A file that cannot be read completely, or a
// value the window could not read, gives status 1 and no output at all.
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "model/commalist.h"
#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::cli {
namespace {

using namespace quorvel::model;

// The help text for inspect; a read failure ends the run with status 1 and prints no item lines.
constexpr const char* kInspectHelp =
    "Prints what the terminal window reads from a terminal file.\n"
    "One line per item; stops with status 1 at the first value the window could not read.\n"
    "  FILE  the terminal file (.qvl)";

constexpr const char* kInspectUsage = "inspect FILE";

// Pads with zeros to `digits` upper-case hex digits, so Hex(0x2A, 4) gives "002A"; 16 bytes hold
// the eight digits used for colors.
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

std::string Bit(bool value) { return value ? "1" : "0"; }

// The output, printed only once the whole file has been read.
using TLines = std::vector<std::string>;

// The code of a key "RC" + n that a look-up of code n finds: n in decimal
// without leading zeros, as a 16-bit return code.
bool ReturnCodeOfKey(const std::string& key, unsigned& code) {
  // The size limits allow "RC" plus one to five digits. Five digits can reach 99999, so the final
  // check turns away 65536 to 99999. "RC010" is refused for its leading zero, while "RC0" is
  // accepted.
  if (key.size() < 3 || key.size() > 7 || !SameIniName(key.substr(0, 2), "RC")) return false;
  const std::string digits = key.substr(2);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  if (digits.size() > 1 && digits[0] == '0') return false;
  // stoul cannot overflow here because digits is non-empty and at most five characters.
  code = static_cast<unsigned>(std::stoul(digits));
  return code <= 0xFFFF;
}

// A key that yields a code already printed is skipped, so each code gets one line, in the order of
// its first key.
void PrintReturnCodes(const TIniMemory& copy, TLines& out) {
  std::set<unsigned> printed;
  for (const std::string& key : copy.ReadSectionKeys(kSectionReturnCodes)) {
    unsigned code = 0;
    if (!ReturnCodeOfKey(key, code) || !printed.insert(code).second) continue;
    out.push_back("returncode " + std::to_string(code) + " " + ReadReturnCodeDescription(copy, code));
  }
}

// Mask and result print as four hex digits and color as eight, whatever the record holds.
void PrintFixedAnswers(const TIniMemory& copy, std::string_view section, const std::string& word, TLines& out) {
  for (const TFixedAnswer& record : ReadFixedAnswers(copy, section).Records) {
    out.push_back("fixed " + word + " panel=" + std::to_string(record.Panel) + " mask=" + Hex(record.Mask, 4) +
              " result=" + Hex(record.Result, 4) + " color=" + Hex(record.Color, 8) + " " + record.Text);
  }
}

// Goes to standard error at once, so the buffered item lines on standard output are unchanged; a
// count of zero prints nothing.
void WarnBeyondLimit(const std::string& command, std::size_t count, const char* kind) {
  if (count == 0) return;
  std::fprintf(stderr, "warning: %s: %zu %s fields beyond the first %zu are not read\n", command.c_str(), count,
               kind, MaxDynamicFields);
}

// Item lines are only buffered, but the beyond-limit warnings are written immediately.
void PrintCommand(const TIniMemory& copy, const std::string& group, const std::string& command, TLines& out) {
  const std::string section = CommandSectionName(group, command);
  const std::string name = group + "/" + command;
  const TCommandDefinition definition = ReadCommandDefinition(copy, section);
  const TAnswerDefinition answers = ReadAnswerDefinition(copy, section);
  out.push_back("command " + name + " mode=" + std::to_string(definition.Mode) +
            " fields=" + std::to_string(definition.Fields.size()) + " answers=" + std::to_string(answers.Fields.size()));
  WarnBeyondLimit(name, definition.FieldsBeyondLimit, "command");
  WarnBeyondLimit(name, answers.FieldsBeyondLimit, "answer");

  // The one-based number labels each line and is also the field index passed to ReadItemList.
  int number = 0;
  for (const TCommandField& f : definition.Fields) {
    ++number;
    out.push_back("cmdfield " + std::to_string(number) + " caption=" + f.Caption + " type=" + std::to_string(f.TextType) +
              " control=" + std::to_string(f.ControlType) + " max=" + std::to_string(f.MaxLength) +
              " required=" + Bit(f.Required) + " readonly=" + Bit(f.ReadOnly) + " min=" + std::to_string(f.MinLength) +
              " decimals=" + std::to_string(f.Decimals) + " autoinc=" + Bit(f.AutoIncrement) +
              " default=" + f.DefaultText + " items=" + EncodeCommaList(ReadItemList(copy, section, number)));
  }
  // Answer fields are numbered from 1 again, independently of the command fields.
  number = 0;
  for (const TAnswerField& f : answers.Fields) {
    ++number;
    out.push_back("ansfield " + std::to_string(number) + " caption=" + f.Caption + " type=" + std::to_string(f.Type) +
              " decimals=" + std::to_string(f.Decimals));
  }
  const std::vector<std::string> notes = ReadNotes(copy, section);
  // The notes line appears only when the section has notes.
  if (!notes.empty()) out.push_back("notes " + EncodeCommaList(notes));
}

// Lines come in a fixed order: general, return codes, fiscal and printer fixed answers, then each
// group followed by its commands.
TLines Inspect(const std::string& path) {
  TLines out;
  // First the whole file: one that cannot be read completely is refused before anything.
  const TIniMemory copy(path);
  const TGeneralSettings general = ReadGeneral(copy);
  out.push_back("general protocol=" + std::to_string(general.Protocol) + " input=" +
                std::to_string(general.InputDateFormat) + " output=" + std::to_string(general.OutputDateFormat));
  PrintReturnCodes(copy, out);
  PrintFixedAnswers(copy, kSectionFiscalAnswer, "fiscal", out);
  PrintFixedAnswers(copy, kSectionPrinterAnswer, "printer", out);
  for (const std::string& group : ReadGroups(copy)) {
    out.push_back("group " + group);
    for (const std::string& command : ReadGroupCommands(copy, group)) PrintCommand(copy, group, command, out);
  }
  return out;
}

struct TInspectArgs {
  std::string file;
};

// inspect takes no options, only the positional file.
TOptions Options(TInspectArgs&) { return {}; }

std::optional<std::string> TakeFile(TInspectArgs& args, std::vector<std::string>& positional) {
  // Zero files, or more than one, is refused.
  if (positional.size() != 1) return std::string("one terminal file is required");
  args.file = positional.front();
  return std::nullopt;
}

int RunInspect(TInspectArgs& args) {
  // RequireTerminalFile yields an exit status when the file cannot be used; RunInspect returns
  // that status unchanged.
  if (const auto missing = RequireTerminalFile(args.file)) return *missing;
  TLines lines;
  // Any exception thrown while reading discards the partly built lines, so nothing reaches
  // standard output.
  try {
    lines = Inspect(args.file);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFileFailed;
  }
  for (const std::string& line : lines) WriteLine(line);
  // A failed flush of the buffered output, such as a closed pipe, turns into kExitFileFailed even
  // after all lines were written.
  return std::fflush(stdout) == 0 ? kExitOk : kExitFileFailed;
}

constexpr TCommandShape<TInspectArgs> kShape{kInspectUsage, Options, TakeFile, RunInspect};

}  // namespace

QUORVEL_CLI_SHAPED(inspect, kShape, kInspectHelp);

}  // namespace quorvel::cli
