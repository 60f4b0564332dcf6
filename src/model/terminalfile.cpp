// SPDX-License-Identifier: MIT
#include "model/terminalfile.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "model/commalist.h"
#include "model/textnumbers.h"

namespace quorvel::model {
namespace {

// The new-file template, one entry per line; lines end with CR LF and six empty lines
// follow the last one.
constexpr std::array<std::string_view, 142> kTemplateLines{{
    ";",
    "; Brief format descriptions",
    ";",
    ";==================",
    "; General settings",
    ";==================",
    ";[General]",
    ";Protocol=",
    "; 0 = Compatibility protocol",
    "; 1 = Extended protocol",
    ";InputDateFormat= ",
    "; 0 = Format date as \"ddmmyy\"",
    "; 1 = Format date as \"ddmmyyyy\"",
    "; 2 = Format date as \"mmddyy\"",
    "; 3 = Format date as \"mmddyyyy\"",
    "; 4 = Format date as \"yyddmm\"",
    "; 5 = Format date as \"yyyyddmm\"",
    "; 6 = Format date as \"yymmdd\"",
    "; 7 = Format date as \"yyyymmdd\"",
    "",
    ";OutputDateFormat= ",
    "; 0 = Format date as \"ddmmyy\"",
    "; 1 = Format date as \"ddmmyyyy\"",
    "; 2 = Format date as \"mmddyy\"",
    "; 3 = Format date as \"mmddyyyy\"",
    "; 4 = Format date as \"yyddmm\"",
    "; 5 = Format date as \"yyyyddmm\"",
    "; 6 = Format date as \"yymmdd\"",
    "; 7 = Format date as \"yyyymmdd\"",
    "",
    ";====================",
    "; Fixed answer setup ",
    ";====================",
    ";[FiscalAnswer]",
    ";Record1=1,1,FF11,0011,\"Message1\",clRed",
    "; Valid paremeters are 2, 3, 4, 5, 6",
    "; Parameter2 = Panel number ( 16 Max )",
    "; Parameter3 = Mask value ( Hexa format )",
    "; Parameter4 = Comparation value ( Hexa format )",
    "; Parameter5 = Message on true ",
    "; Parameter6 = Panel ( TColor type )",
    "",
    ";[PrinterAnswer]",
    ";Record1=1,1,FF11,0011,\"Message1\",clRed",
    "; Valid paremeters are 2, 3, 4, 5, 6",
    "; Parameter2 = Panel number ( 16 Max )",
    "; Parameter3 = Mask value ( Hexa format )",
    "; Parameter4 = Comparation value ( Hexa format )",
    "; Parameter5 = Message on true ",
    "; Parameter6 = Panel ( TColor type )",
    "",
    ";=============================================",
    "; Extendend protocol return codes definitions ",
    ";=============================================",
    ";[Return codes]",
    ";RCNNN1=Description1",
    ";RCNNN2=Description2",
    "; For each return code defined assign the appropiate text definition",
    "",
    ";============================",
    "; Commands and Answer fields ",
    ";============================",
    ";[Groups]",
    "; List all active Groups",
    "; Group1=",
    "; Group2=",
    "; Group3=",
    "",
    ";[Group1]",
    "; List all active Commands Groups",
    "; Command1=",
    "; Command2=",
    "; Command3=",
    "",
    ";[Group1Command1]",
    ";For each command in the group add specific \"Commands\" and \"Answers\" fields.",
    "; Commands=0,\"Descripcion\",\"Description Hint\",0,\"F0\",1,25,0,0,0,0,0...",
    ";",
    "; Value1 ==> Command Mode ",
    ";  0 = Host port",
    ";  1 = DGI port",
    "; Value2 ==> Caption control",
    ";  Specify caption text, insert \"&\" for accelerator key",
    "; Value3 ==> Hint",
    ";  Specify hint ",
    "; Value4 ==> User input text type ",
    ";  0 = AlphaNumeric format ( All ASCII codes )",
    ";  1 = Alpha format ( a..z A..Z )",
    ";  2 = Currency format ( 0..9 ',' '.' ) ",
    ";  3 = Numeric format ( 0..9 )",
    ";  4 = Decimal format ( 0..9 )",
    ";  5 = Hexadecimal format ( 0..9 a..f A..F )",
    ";  6 = Binary format ( 0..1 )",
    ";  7 = Boolean format ( S s N n Y y )",
    ";  8 = Date format",
    ";  9 = Time format",
    "; Value5 ==> Default text in control",
    ";  Specify the default text in the control. Only apply in \"Simple\" control type",
    "; Value6 ==> Control type ",
    ";  Visual control type",
    ";  0 = Simple       -> Simple Edit Box",
    ";  1 = DropDown     -> Combo box with edit enable",
    ";  2 = DropDownList -> Combo box with edit disable",
    ";  3 = Date         -> Edit with calendar format ",
    ";  4 = Time         -> Edit with time format",
    "; Value7 ==> Max lenght ",
    ";  Specify max length user input text",
    "; Value8 ==> Required user input text control",
    ";  0 = No required",
    ";  1 = Required",
    "; Value9 ==> Read only control",
    ";  0 = The user can edit the control",
    ";  1 = Read only. The user cannot be edit the control",
    "; Value10 ==> Minimun length",
    ";  Specify the minimun amount length of text control",
    "; Value11 ==> Decimal digits",
    ";  Specify the quantity of decimal digits ",
    "; Value12 ==> Autoincrement field",
    ";  The field Text is appended with arbitrary value. Used in \"Repeat\" commands ",
    "",
    "; Answer=\"XXXXX\",3,0",
    "; Value1 ==> Caption text assigned to control",
    "; Value2 ==> Field type, apply same that \"Commands\" definitions",
    "; Value3 ==> Decimal digits. Apply only in the \"Currency format\"",
    ";",
    "; CL1=\"1\",\"2\",\"3\"",
    "; Save user input \"ComoboBox\" items",
    "; Notes=\"XXXXX\"",
    "; Save \"Notes\" memo lines",
    "",
    "[General]",
    "Protocol=0",
    "InputDateFormat=0",
    "OutputDateFormat=0",
    "",
    "[Return codes]",
    "",
    "[FiscalAnswer]",
    "",
    "[PrinterAnswer]",
    "",
    "[Groups]",
}};

// Every template line ends with CR LF, the last one ("[Groups]") too, and six bare CR LF follow.
// The text therefore holds 142 + 6 = 148 line endings.
std::string BuildTemplate() {
  std::string text;
  for (const std::string_view line : kTemplateLines) {
    text += line;
    text += "\r\n";
  }
  for (int i = 0; i < 6; ++i) text += "\r\n";
  return text;
}

// Throws TConvertError holding only the refused text; ReadFixedAnswers catches it and adds the
// file, section and key. A value that is not a number is an error here, not a default.
int StrictInteger(std::string_view text) {
  int value = 0;
  if (!ParseIniInteger(text, value)) throw TConvertError(std::string(text));
  return value;
}

// ParseHexDigits is given 0xFFFF as its limit, so the cast to 16 bits never cuts a value: "FF11"
// gives 0xFF11.
std::uint16_t StrictHexWord(std::string_view text) {
  const std::optional<std::uint32_t> value = ParseHexDigits(text, 0xFFFF);
  if (!value) throw TConvertError(std::string(text));
  return static_cast<std::uint16_t>(*value);
}

// An index past the list gives empty text instead of failing, so a short record still reaches the
// strict parsers, which decide whether that empty text is accepted.
std::string Item(const std::vector<std::string>& items, std::size_t index) {
  return index < items.size() ? items[index] : std::string();
}

// Item 0, the record's own number, is not read; the key order of the section sets the order. The
// template's example 1,1,FF11,0011,"Message1",clRed gives panel 1, mask 0xFF11, result 0x0011 and
// colour clRed. The panel is parsed first, so when several cells are bad, the panel's error is the
// one reported.
TFixedAnswer DecodeFixedAnswer(std::string_view value) {
  const auto items = DecodeCommaList(value);
  TFixedAnswer record;
  record.Panel = StrictInteger(Item(items, 1));
  record.Mask = StrictHexWord(Item(items, 2));
  record.Result = StrictHexWord(Item(items, 3));
  record.Text = Item(items, 4);
  record.Color = StringToColor(Item(items, 5));
  return record;
}

}  // namespace

// ---- [General] ----

TGeneralSettings ReadGeneral(const TIniReader& file) {
  // Each value falls back to 0 through ReadIniInteger. No range check is made in this function, so
  // a Protocol of 7 or a date format of 9 is passed on as it stands.
  TGeneralSettings settings;
  settings.Protocol = ReadIniInteger(file, kSectionGeneral, kKeyProtocol, 0);
  settings.InputDateFormat = ReadIniInteger(file, kSectionGeneral, kKeyInputDateFormat, 0);
  settings.OutputDateFormat = ReadIniInteger(file, kSectionGeneral, kKeyOutputDateFormat, 0);
  return settings;
}

// The three keys are written in this order, each value as plain decimal.
void WriteGeneral(TIniDocument& document, const TGeneralSettings& settings) {
  document.WriteKey(kSectionGeneral, kKeyProtocol, std::to_string(settings.Protocol));
  document.WriteKey(kSectionGeneral, kKeyInputDateFormat, std::to_string(settings.InputDateFormat));
  document.WriteKey(kSectionGeneral, kKeyOutputDateFormat, std::to_string(settings.OutputDateFormat));
}

// ---- [Return codes] ----

std::string ReturnCodeKey(unsigned code) { return "RC" + std::to_string(code); }

// The key comes from ReturnCodeKey, so code 5 looks up "RC5"; a missing key gives empty text.
std::string ReadReturnCodeDescription(const TIniReader& file, unsigned code) {
  return file.ReadValue(kSectionReturnCodes, ReturnCodeKey(code), "");
}

// One pass over the section's key lines, rather than one lookup per key.
std::vector<TReturnCodeEntry> ReadReturnCodes(const TIniFile& file) {
  return ReturnCodesOfLines(file.ReadSectionLines(kSectionReturnCodes));
}

// The key is the text before the first '=' and the description everything after it. The first two
// characters of the key are dropped without checking that they are "RC"; min keeps a shorter key
// from throwing. "RC33=Paper out" gives Code "33" and Description "Paper out".
std::vector<TReturnCodeEntry> ReturnCodesOfLines(const std::vector<std::string>& lines) {
  std::vector<TReturnCodeEntry> entries;
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    const std::string_view key = std::string_view(line).substr(0, equals);
    entries.push_back({std::string(key.substr(std::min<std::size_t>(2, key.size()))), line.substr(equals + 1)});
  }
  return entries;
}

// The inverse of ReturnCodesOfLines: "RC" is put back before each Code, in the entries' order, so
// {"33", "Paper out"} gives the key RC33 again.
TIniKeyValues ReturnCodeKeys(const std::vector<TReturnCodeEntry>& entries) {
  TIniKeyValues keys;
  keys.reserve(entries.size());
  for (const TReturnCodeEntry& entry : entries) keys.emplace_back("RC" + entry.Code, entry.Description);
  return keys;
}

// ---- fixed answers ----

TFixedAnswerTable ReadFixedAnswers(const TIniReader& file, std::string_view section) {
  // The cap is tested before a key is decoded, so keys after the 70th kept record are never read
  // and cannot throw; records dropped for their panel do not count toward it. A decode error is
  // thrown again, with the file name, section and key, through At. The panel check comes after
  // decoding, so a record with panel 20 and a bad mask still throws.
  TFixedAnswerTable table;
  for (const std::string& key : file.ReadSectionKeys(section)) {
    if (table.Records.size() == kMaxFixedAnswerRecords) break;
    TFixedAnswer record;
    try {
      record = DecodeFixedAnswer(file.ReadValue(section, key, ""));
    } catch (const TConvertError& error) {
      throw error.At(file.FileName(), std::string(section), key);
    }
    if (record.Panel < 1 || record.Panel > kMaxStatusPanels) continue;
    table.Records.push_back(std::move(record));
  }
  return table;
}

// The panel is in decimal, mask and result go through Hex4 and the colour through ColorToString,
// so a record read from the file comes back in the form its editor row shows.
TFixedAnswerRow FixedAnswerRowOf(const TFixedAnswer& record) {
  return {std::to_string(record.Panel), Hex4(record.Mask), Hex4(record.Result), record.Text,
          ColorToString(record.Color)};
}

// The number comes first and the cells go in as they are; only the text passes through
// QuoteRecordText. Number 2 with the cells 1, FF11, 0011, Msg and clRed gives
// 2,1,FF11,0011,"Msg",clRed.
std::string FixedAnswerRowValue(int number, const TFixedAnswerRow& row) {
  return std::to_string(number) + "," + row.Panel + "," + row.Mask + "," + row.Result + "," +
         QuoteRecordText(row.Text) + "," + row.Color;
}

std::string FixedAnswerRecordValue(int number, const TFixedAnswer& record) {
  return FixedAnswerRowValue(number, FixedAnswerRowOf(record));
}

// Keys are numbered from 1 by position, whatever they were called when read, so a saved section
// runs Record1, Record2, ... without gaps, and each value starts with the same number.
TIniKeyValues FixedAnswerKeys(const std::vector<TFixedAnswerRow>& rows) {
  TIniKeyValues keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    keys.emplace_back("Record" + std::to_string(number), FixedAnswerRowValue(number, rows[i]));
  }
  return keys;
}

// ---- the command tree ----

std::vector<std::string> ReadGroups(const TIniReader& file) { return file.ReadSectionKeys(kSectionGroups); }

// Any name is taken as a section name; that section's keys are the group's commands.
std::vector<std::string> ReadGroupCommands(const TIniReader& file, std::string_view group) {
  return file.ReadSectionKeys(group);
}

// There is no separator: group "Group1" and command "Command1" give the section "Group1Command1",
// the form the template's own comment uses.
std::string CommandSectionName(std::string_view group, std::string_view command) {
  std::string name(group);
  name += command;
  return name;
}

// ---- the new-file template ----

std::string_view NewFileTemplate() {
  // Built on the first call only. A function-local static is initialised once even across threads,
  // and the returned view stays valid for the whole run.
  static const std::string text = BuildTemplate();
  return text;
}

// Opens a TFileDevice and goes through the device form, so both forms write the same bytes through
// ReplaceContent.
void WriteTemplate(const std::string& fileName) {
  TFileDevice device(fileName);
  WriteTemplate(device);
}

void WriteTemplate(TIniDevice& device) { ReplaceContent(device, std::string(NewFileTemplate())); }

// The source is read whole before the target's device is opened, so a failed read throws before
// the target is touched.
void CopyTerminalFile(const std::string& source, const std::string& target) {
  const std::string bytes = LoadWhole(TFileDevice(source));
  TFileDevice device(target);
  ReplaceContent(device, bytes);
}

}  // namespace quorvel::model
