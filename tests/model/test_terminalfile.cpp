// SPDX-License-Identifier: MIT
// Terminal-file access: the new-file template, [General], return codes, fixed answers
// and the command tree, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/tempfolder.h"
#include "model/answerdecode.h"
#include "model/errors.h"
#include "model/fileedit.h"
#include "model/inidocument.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::model {
namespace {

using quorvel::testing::ReadBytes;
using quorvel::testing::TTempFolder;
using quorvel::testing::WriteBytes;

// One change of the file at `path`, as every writer makes it.
void Change(const std::string& path, const std::function<void(TIniDocument&)>& change) {
  // Writes go through the same device and ChangeDocument path as the program's own edits.
  TFileDevice device(path);
  ChangeDocument(device, change);
}

// 32-bit FNV-1a: XOR each byte in, then multiply by the FNV prime, starting from the offset basis.
std::uint32_t Fnv1a(std::string_view bytes) {
  std::uint32_t hash = 0x811C9DC5u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x01000193u;
  }
  return hash;
}

// Splits on CR LF and returns the lines without their endings, e.g. "a\r\n\r\n" gives {"a", ""}.
std::vector<std::string> SplitCrLf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // begin moves past the two-byte ending after each line.
  for (std::size_t end; (end = text.find("\r\n", begin)) != std::string_view::npos; begin = end + 2) {
    lines.emplace_back(text.substr(begin, end - begin));
  }
  // Text after the last CR LF is reported as a failure, so a missing final ending is caught.
  EXPECT_EQ(begin, text.size()) << "text after the last CR LF";
  return lines;
}

class TerminalFileTest : public ::testing::Test {
 protected:
  TTempFolder Folder;
  std::string Path = Folder.File("printer.qvl");
};

// Pins the template's line structure, the lines with a trailing blank, a few sample lines, and
// every byte through size and hash.
TEST(NewFileTemplateTest, HasTheDocumentedShapeAndBytes) {
  const std::string_view text = NewFileTemplate();
  // 142 lines and six empty lines, all ended by CR LF, no other line breaks.
  const auto lines = SplitCrLf(text);
  // 148 is the 142 content lines plus the six empty lines.
  ASSERT_EQ(lines.size(), 148u);
  // No lone CR or LF survives inside a line.
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  for (std::size_t i = 142; i < 148; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  // Exactly these lines end with one blank.
  std::vector<int> trailing;
  // Line numbers are gathered 1-based, and each line with a trailing blank must have exactly one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i].back() == ' ') {
      trailing.push_back(static_cast<int>(i + 1));
      EXPECT_NE(lines[i][lines[i].size() - 2], ' ') << "line " << i + 1;
    }
  }
  EXPECT_EQ(trailing, (std::vector<int>{11, 21, 32, 40, 49, 53, 61, 79, 85, 86, 89, 99, 104, 106, 117, 119}));
  EXPECT_EQ(lines[0], ";");
  EXPECT_EQ(lines[34], ";Record1=1,1,FF11,0011,\"Message1\",clRed");
  EXPECT_EQ(lines[130], "[General]");
  EXPECT_EQ(lines[141], "[Groups]");
  // Size and checksum taken from the format listing.
  EXPECT_EQ(text.size(), 4082u);
  EXPECT_EQ(Fnv1a(text), 0xA9DD02E8u);
}

// WriteTemplate both creates a file and overwrites an existing one. The replaced file keeps its
// 0600 mode.
TEST_F(TerminalFileTest, WriteTemplateCreatesOrReplacesTheFile) {
  WriteTemplate(Path);
  EXPECT_EQ(ReadBytes(Path), NewFileTemplate());
  WriteBytes(Path, "[Groups]\r\nOld=\r\n");
  ASSERT_EQ(chmod(Path.c_str(), 0600), 0);
  WriteTemplate(Path);
  EXPECT_EQ(ReadBytes(Path), NewFileTemplate());
  struct stat info {};
  ASSERT_EQ(stat(Path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A missing parent folder is not created. The error names the path followed by the system's
  // reason.
  const std::string unreachable = Folder.File("no/such/folder.qvl");
  try {
    WriteTemplate(unreachable);
    // FAIL leaves the test at once, since the catch below would otherwise be skipped silently.
    FAIL() << "no error";
  } catch (const TIniError& error) {
    EXPECT_STREQ(error.what(), ("Unable to write to " + unreachable + ": No such file or directory").c_str());
  }
}

// A fresh template reads as an empty terminal file: default [General] values, no groups, fixed
// answers or return codes.
TEST_F(TerminalFileTest, ANewFileReadsAsAnEmptyTerminalFile) {
  WriteTemplate(Path);
  TIniFile file(Path);
  EXPECT_EQ(ReadGeneral(file), TGeneralSettings{});
  TIniMemory memory(Path);
  EXPECT_TRUE(ReadGroups(memory).empty());
  EXPECT_TRUE(ReadFixedAnswers(memory, kSectionFiscalAnswer).Records.empty());
  EXPECT_EQ(PanelCountOf(ReadFixedAnswers(memory, kSectionPrinterAnswer)), 0);
  EXPECT_EQ(ReadReturnCodeDescription(memory, 1), "");
  // The first group goes right under [Groups], before the six empty lines.
  TTerminalFileEditor(Path).AddGroup("Sales");
  const std::string bytes = ReadBytes(Path);
  const std::string tail = "[Groups]\r\nSales=\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  EXPECT_EQ(bytes.size(), NewFileTemplate().size() + 8);
}

// With no file, the defaults come back. "seven" does not parse, so InputDateFormat reads as 0. The
// lower-case outputdateformat key still matches, so 7 is read.
TEST_F(TerminalFileTest, GeneralValues) {
  TIniFile file(Path);
  EXPECT_EQ(ReadGeneral(file), TGeneralSettings{});  // missing file
  WriteBytes(Path, "[General]\r\nProtocol=1\r\nInputDateFormat=seven\r\noutputdateformat=7\r\n");
  EXPECT_EQ(ReadGeneral(file), (TGeneralSettings{1, 0, 7}));
  // WriteGeneral reports the bytes before and after the change. The rewritten key takes the
  // canonical spelling OutputDateFormat.
  const TEditResult written = TTerminalFileEditor(Path).WriteGeneral({0, 3, 5});
  EXPECT_EQ(written.Before, "[General]\r\nProtocol=1\r\nInputDateFormat=seven\r\noutputdateformat=7\r\n");
  EXPECT_EQ(written.After, ReadBytes(Path));
  EXPECT_EQ(ReadBytes(Path), "[General]\r\nProtocol=0\r\nInputDateFormat=3\r\nOutputDateFormat=5\r\n");
  // Other keys of the section and the rest of the file stay where they are.
  WriteBytes(Path, "; shop\n[General]\nOutputDateFormat=1\nMine=x\n[Groups]\n");
  // The existing OutputDateFormat keeps its place and its LF. The absent Protocol and
  // InputDateFormat are appended after Mine=x with CR LF.
  TTerminalFileEditor(Path).WriteGeneral({1, 2, 3});
  EXPECT_EQ(ReadBytes(Path), "; shop\n[General]\nOutputDateFormat=3\nMine=x\nProtocol=1\r\nInputDateFormat=2\r\n[Groups]\n");
}

// The window reads [General] through its in-memory copy, the tools through theirs:
// a hand-written file must mean the same protocol and date formats to all of them.
TEST_F(TerminalFileTest, GeneralValuesReadTheSameThroughEveryReader) {
  // Hand-written variants: lower-case names, blanks and a tab around names, a quoted value, a 0x
  // prefix, an unparsable value, an empty value, a BOM and a repeated [General].
  const char* files[] = {
      "[General]\r\nProtocol=1\r\nInputDateFormat=3\r\nOutputDateFormat=7\r\n",
      "[general]\nprotocol = 1 \nInputDateFormat=\"3\"\n OutputDateFormat\t=0x7\n",
      "[General]\r\nProtocol=one\r\nInputDateFormat=\r\n",
      "\xEF\xBB\xBF[General]\r\nProtocol=1\r\n[General]\r\nInputDateFormat=5\r\n",
  };
  for (const char* content : files) {
    WriteBytes(Path, content);
    // Both readers must produce equal settings for each file.
    EXPECT_EQ(ReadGeneral(TIniMemory(Path)), ReadGeneral(TIniFile(Path))) << content;
  }
  WriteBytes(Path, files[1]);
  // Pins the second file: blanks, quotes and the 0x7 hex form are all accepted, giving 1, 3, 7.
  EXPECT_EQ(ReadGeneral(TIniMemory(Path)), (TGeneralSettings{1, 3, 7}));
}

// The key is "RC" followed by the decimal code.
TEST_F(TerminalFileTest, ReturnCodes) {
  EXPECT_EQ(ReturnCodeKey(33), "RC33");
  EXPECT_EQ(ReturnCodeKey(0), "RC0");
  WriteBytes(Path, "[Return codes]\r\nRC10=Paper out\r\nrc2= Cover open \r\n");
  TIniMemory memory(Path);
  // Lookup matches rc2 regardless of case, and the in-memory copy keeps the blanks around " Cover
  // open ".
  EXPECT_EQ(ReadReturnCodeDescription(memory, 10), "Paper out");
  EXPECT_EQ(ReadReturnCodeDescription(memory, 2), " Cover open ");
  EXPECT_EQ(ReadReturnCodeDescription(memory, 3), "");

  TIniFile file(Path);
  // The INI layer lists the codes as the text after "RC" and trims the descriptions.
  EXPECT_EQ(ReadReturnCodes(file), (std::vector<TReturnCodeEntry>{{"10", "Paper out"}, {"2", "Cover open"}}));
  const auto writeTable = [this](const std::vector<TReturnCodeEntry>& entries) {
    Change(Path, [&](TIniDocument& d) { d.ReplaceSection(kSectionReturnCodes, ReturnCodeKeys(entries)); });
  };
  // Rewrites the section in the order given, with CR LF endings.
  writeTable({{"2", "Cover open"}, {"5", "Jam"}, {"10", "Paper out"}});
  EXPECT_EQ(ReadBytes(Path), "[Return codes]\r\nRC2=Cover open\r\nRC5=Jam\r\nRC10=Paper out\r\n");
  // An empty table removes the section, and with it the whole file's content.
  writeTable({});
  EXPECT_EQ(ReadBytes(Path), "");
}

// Fields are the record number, panel, two hex words, quoted text and colour. The colour may be a
// name in any case, "$" with hex digits, or decimal. The record number is not part of
// TFixedAnswer.
TEST_F(TerminalFileTest, FixedAnswerRecordsAsTheTerminalWindowReadsThem) {
  WriteBytes(Path,
             "[FiscalAnswer]\r\n"
             "Record1=1,1,FF11,0011,\"Message1\",clRed\r\n"
             "Record2=2,3,ff00,0100,\"Two, with comma\",clgreen\r\n"
             "Record3=3,2,0001,0001,\"Numbered\",$00123456\r\n"
             "Record4=4,16,8000,8000,Bare,255\r\n");
  const auto table = ReadFixedAnswers(TIniMemory(Path), kSectionFiscalAnswer);
  ASSERT_EQ(table.Records.size(), 4u);
  // clRed reads as 0x0000FF and clgreen as 0x008000.
  EXPECT_EQ(table.Records[0], (TFixedAnswer{1, 0xFF11, 0x0011, "Message1", 0x0000FF}));
  EXPECT_EQ(table.Records[1], (TFixedAnswer{3, 0xFF00, 0x0100, "Two, with comma", 0x008000}));
  EXPECT_EQ(table.Records[2].Color, 0x123456u);
  EXPECT_EQ(table.Records[3], (TFixedAnswer{16, 0x8000, 0x8000, "Bare", 255}));
  // The result is the highest panel, 16, not the four distinct panels used.
  EXPECT_EQ(PanelCountOf(table), 16);
  // The INI layer reads them the same way.
  EXPECT_EQ(ReadFixedAnswers(TIniFile(Path), "fiscalanswer").Records, table.Records);
}

// The first field that does not convert stops the read with TConvertError. The error carries the
// offending text and a message naming the file, section and key.
TEST_F(TerminalFileTest, BadFixedAnswerValuesStopTheReading) {
  struct Case {
    const char* value;
    const char* offending;
  };
  // Rejected inputs include a non-number panel, a non-hex digit, a hex word above 16 bits and an
  // unknown colour name. A record cut short and an empty field both report empty text.
  const Case cases[] = {
      {"1,x,FF11,0011,\"M\",clRed", "x"},        {"1,1,FG11,0011,\"M\",clRed", "FG11"},
      {"1,1,FF11,1FFFF,\"M\",clRed", "1FFFF"},   {"1,1,FF11,0011,\"M\",clPink", "clPink"},
      {"1,1,FF11", ""},                          {"1,1,,0011,\"M\",clRed", ""},
  };
  for (const Case& c : cases) {
    WriteBytes(Path, std::string("[PrinterAnswer]\r\nRecord1=") + c.value + "\r\n");
    try {
      ReadFixedAnswers(TIniMemory(Path), kSectionPrinterAnswer);
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const TConvertError& error) {
      EXPECT_EQ(error.Text(), c.offending) << c.value;
      EXPECT_EQ(error.what(), "'" + std::string(c.offending) + "' is not a valid integer value (file " + Path +
                                  ", section [PrinterAnswer], key Record1)")
          << c.value;
    }
  }
}

// Records on panels 0 and 17 are skipped. Of the 78 that remain, only the first 70 are kept, R3 to
// R72. Their panels, i % 5 + 1, stay in 1 to 5.
TEST_F(TerminalFileTest, FixedAnswerTableHoldsSeventyRecordsOnPanelsOneToSixteen) {
  std::string content = "[FiscalAnswer]\r\nRecord1=1,0,0001,0001,\"panel 0\",clRed\r\nRecord2=2,17,0001,0001,\"panel 17\",clRed\r\n";
  for (int i = 3; i <= 80; ++i) {
    content += "Record" + std::to_string(i) + "=" + std::to_string(i) + "," + std::to_string(i % 5 + 1) +
               ",0001,0001,\"R" + std::to_string(i) + "\",clBlue\r\n";
  }
  WriteBytes(Path, content);
  const auto table = ReadFixedAnswers(TIniMemory(Path), kSectionFiscalAnswer);
  ASSERT_EQ(table.Records.size(), kMaxFixedAnswerRecords);
  EXPECT_EQ(table.Records.front().Text, "R3");
  EXPECT_EQ(table.Records.back().Text, "R72");
  EXPECT_EQ(PanelCountOf(table), 5);
}

// The writer formats the number, the panel, four upper-case hex digits per word and the text in
// quotes with inner quotes doubled. The colour is a name, or "$" followed by eight hex digits.
TEST_F(TerminalFileTest, WrittenFixedAnswersReadBack) {
  const std::vector<TFixedAnswer> records{
      {1, 0xFF11, 0x0011, "Message1", clRed},
      {2, 0x000F, 0x0000, "Said \"no\", twice", 0x00ABCDEF},
      {16, 0x0001, 0x0001, "", clNone},
  };
  EXPECT_EQ(FixedAnswerRecordValue(1, records[0]), "1,1,FF11,0011,\"Message1\",clRed");
  EXPECT_EQ(FixedAnswerRecordValue(2, records[1]), "2,2,000F,0000,\"Said \"\"no\"\", twice\",$00ABCDEF");
  WriteBytes(Path, "[FiscalAnswer]\r\nRecord1=1,1,0001,0001,\"old\",clRed\r\nRecord2=2,1,0001,0001,\"old\",clRed\r\n[Groups]\r\n");
  std::vector<TFixedAnswerRow> rows;
  for (const TFixedAnswer& record : records) rows.push_back(FixedAnswerRowOf(record));
  // Records are renumbered from Record1 in vector order. The old keys are replaced, and [Groups]
  // stays after the section.
  Change(Path, [&](TIniDocument& d) { d.ReplaceSection(kSectionFiscalAnswer, FixedAnswerKeys(rows)); });
  // The section keeps its place in the file.
  EXPECT_EQ(ReadBytes(Path), "[FiscalAnswer]\r\n"
                             "Record1=1,1,FF11,0011,\"Message1\",clRed\r\n"
                             "Record2=2,2,000F,0000,\"Said \"\"no\"\", twice\",$00ABCDEF\r\n"
                             "Record3=3,16,0001,0001,\"\",clNone\r\n[Groups]\r\n");
  EXPECT_EQ(ReadFixedAnswers(TIniMemory(Path), kSectionFiscalAnswer).Records, records);
  // An empty record list removes the section entirely.
  Change(Path, [](TIniDocument& d) { d.ReplaceSection(kSectionFiscalAnswer, FixedAnswerKeys({})); });
  EXPECT_EQ(ReadBytes(Path), "[Groups]\r\n");
}

// Groups are the keys of [Groups], and a group's commands are the keys of the section of the same
// name, matched regardless of case.
TEST_F(TerminalFileTest, CommandTreeInFileOrder) {
  WriteBytes(Path, "[Groups]\r\nSales=\r\nReports=\r\n[sales]\r\nOpen=\r\nClose=\r\n[SalesOpen]\r\nCommands=\r\nAnswers=\r\n");
  TIniMemory memory(Path);
  EXPECT_EQ(ReadGroups(memory), (std::vector<std::string>{"Sales", "Reports"}));
  EXPECT_EQ(ReadGroupCommands(memory, "Sales"), (std::vector<std::string>{"Open", "Close"}));
  EXPECT_TRUE(ReadGroupCommands(memory, "Reports").empty());
  // A command's section name is the group name followed by the command name, with nothing in
  // between.
  EXPECT_EQ(CommandSectionName("Sales", "Open"), "SalesOpen");
  EXPECT_TRUE(memory.SectionExists(CommandSectionName("sales", "open")));
}

}  // namespace
}  // namespace quorvel::model
