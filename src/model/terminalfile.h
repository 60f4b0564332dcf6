// SPDX-License-Identifier: MIT
#pragma once
// Terminal-file access: the [General] values, return-code descriptions, fixed-answer
// records, the command tree, and the new-file template.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/colors.h"
#include "model/extinifile.h"
#include "model/inidocument.h"

namespace quorvel::model {

inline constexpr std::string_view kSectionGeneral = "General";
inline constexpr std::string_view kSectionReturnCodes = "Return codes";
inline constexpr std::string_view kSectionFiscalAnswer = "FiscalAnswer";
inline constexpr std::string_view kSectionPrinterAnswer = "PrinterAnswer";
inline constexpr std::string_view kSectionGroups = "Groups";

inline constexpr std::string_view kKeyProtocol = "Protocol";
inline constexpr std::string_view kKeyInputDateFormat = "InputDateFormat";
inline constexpr std::string_view kKeyOutputDateFormat = "OutputDateFormat";

// ---- [General] ----
inline constexpr int kProtocolExtended = 1;
inline bool IsExtendedProtocol(int protocol) { return protocol == kProtocolExtended; }

struct TGeneralSettings {
  int Protocol = 0;          // 0 compatibility, 1 extended
  int InputDateFormat = 0;   // date format code 0..7
  int OutputDateFormat = 0;  // date format code 0..7
  friend bool operator==(const TGeneralSettings&, const TGeneralSettings&) = default;
};

// Read by the INI layer's rule (ReadLayerValue), whichever reader holds the file;
// a missing key or a value that is not a number reads as 0.
TGeneralSettings ReadGeneral(const TIniReader& file);
// The three values written into [General], each key where it stands or after the
// section's last key (TTerminalFileEditor::WriteGeneral writes them into a file).
void WriteGeneral(TIniDocument& document, const TGeneralSettings& settings);

// ---- [Return codes] ----
// "RC" and the code in decimal without leading zeros: 33 -> "RC33".
std::string ReturnCodeKey(unsigned code);
// The description of a code, empty when there is none.
std::string ReadReturnCodeDescription(const TIniReader& file, unsigned code);

struct TReturnCodeEntry {
  std::string Code;  // the key without its leading "RC", as stored
  std::string Description;
  friend bool operator==(const TReturnCodeEntry&, const TReturnCodeEntry&) = default;
};
// The entries in file order, read in one pass. The description is the stored text
// without blanks at its ends; quotes are kept, as the terminal window shows them.
std::vector<TReturnCodeEntry> ReadReturnCodes(const TIniFile& file);
// The same from the section's key lines ("name=value").
std::vector<TReturnCodeEntry> ReturnCodesOfLines(const std::vector<std::string>& lines);
// The section's keys and values for the entries in the given order ("RC" and the
// code); the return-code table (answertables.h) writes them as the whole section.
TIniKeyValues ReturnCodeKeys(const std::vector<TReturnCodeEntry>& entries);

// ---- [FiscalAnswer] and [PrinterAnswer] ----
inline constexpr std::size_t kMaxFixedAnswerRecords = 70;
inline constexpr int kMaxStatusPanels = 16;

struct TFixedAnswer {
  int Panel = 0;  // 1..16
  std::uint16_t Mask = 0;
  std::uint16_t Result = 0;
  std::string Text;
  TColor Color = clBlack;
  friend bool operator==(const TFixedAnswer&, const TFixedAnswer&) = default;
};

struct TFixedAnswerTable {
  std::vector<TFixedAnswer> Records;  // in key order
};

// Reads the records of one section in key order. The panel number is read as a
// decimal number, mask and result as hexadecimal (at most FFFF), the colour by name or
// number; a value that is none of these throws TConvertError
// that says where (file, section, key). The table holds at most
// 70 records: later keys are ignored, as are records whose panel is outside 1..16.
TFixedAnswerTable ReadFixedAnswers(const TIniReader& file, std::string_view section);

// One record as its editor's grid row shows it and the section line stores it: every
// cell is text, the colour as its name or "$" and 8 hexadecimal digits.
struct TFixedAnswerRow {
  std::string Panel;
  std::string Mask;
  std::string Result;
  std::string Text;
  std::string Color;
  friend bool operator==(const TFixedAnswerRow&, const TFixedAnswerRow&) = default;
};
// The cells of a record: mask and result as 4 upper-case hex digits.
TFixedAnswerRow FixedAnswerRowOf(const TFixedAnswer& record);

// The stored value of record number n: n,panel,mask,result,"text",colour, the cells as
// they are; a double quote in the text is doubled so that the record reads back whole.
std::string FixedAnswerRowValue(int number, const TFixedAnswerRow& row);
std::string FixedAnswerRecordValue(int number, const TFixedAnswer& record);
// The section's keys and values for the rows: "Record1", "Record2", ... in order;
// the fixed-answer section (answertables.h) writes them as the whole section.
TIniKeyValues FixedAnswerKeys(const std::vector<TFixedAnswerRow>& rows);

// ---- The command tree ----
// The group names: the keys of "Groups" in file order.
std::vector<std::string> ReadGroups(const TIniReader& file);
// The command names of a group: the keys of the group's section in file order.
std::vector<std::string> ReadGroupCommands(const TIniReader& file, std::string_view group);
// The command section: the group name followed directly by the command name.
std::string CommandSectionName(std::string_view group, std::string_view command);

// ---- The new-file template ----
// The bytes a new terminal file starts with (CR LF line endings).
std::string_view NewFileTemplate();
// Writes the template into a file, replacing it atomically; throws TIniError
// "Unable to write to <file>: <reason>" when refused.
void WriteTemplate(const std::string& fileName);
void WriteTemplate(TIniDevice& device);

// ---- Save As ----
// Replaces `target` by the whole content of `source` (as LoadWhole reads it),
// under the target's lock and keeping what the user set on the target when it
// exists (its permissions, owner, links). Throws TIniError "Unable to read
// <source>: <reason>" or "Unable to write to <target>: <reason>"; the target is
// then unchanged.
void CopyTerminalFile(const std::string& source, const std::string& target);

}  // namespace quorvel::model
