// SPDX-License-Identifier: MIT
#include "model/fieldrecords.h"
#include "model/fileedit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/tempfolder.h"
#include "model/errors.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::model {
namespace {

// A terminal file in a fresh temporary folder.
class FieldRecordFile : public ::testing::Test {
 protected:
  // Both helpers write and read the file's bytes whole, with no parsing.
  void WriteText(const std::string& text) const { testing::WriteBytes(Path, text); }
  std::string ReadText() const { return testing::ReadBytes(Path); }

  // Each test gets its own temporary folder, and Path names a file inside it.
  const testing::TTempFolder Folder{"quorvel-fieldrecords"};
  const std::string Path = Folder.File("test.qvl");
};

// Twelve values of one command field record as stored.
std::string Record(const std::string& mode, const std::string& textType = "0", const std::string& control = "0",
                   const std::string& maxLength = "0", const std::string& required = "0",
                   const std::string& readOnly = "0", const std::string& minLength = "0",
                   const std::string& decimals = "0", const std::string& autoInc = "0") {
  // The caption, hint and default are fixed, so each case varies only the numbers, given by
  // position. Twelve values in all: mode, caption, hint, text type, default, control, max length,
  // required, read only, min length, decimals and auto increment.
  return mode + ",\"Cap\",\"Hint\"," + textType + ",\"Def\"," + control + "," + maxLength + "," + required + "," +
         readOnly + "," + minLength + "," + decimals + "," + autoInc;
}

// The mode is read once, from the first record, and every field takes it: the name field shows 0
// although its record says 1. Max length and decimals are lenient, so abc and zz read as 0.
// Required is strict, and any nonzero value such as 2 is true. The min length of -3 is kept as
// written.
TEST(ParseCommandDefinition, ReadsTheElevenValuesOfEachField) {
  const TCommandDefinition definition = ParseCommandDefinition(
      "0,\"&Amount\",\"Total amount\",2,\"\",0,12,1,0,10,2,0,"
      "1,\"Name, first\",\"\",0,\"x'41'\",1,abc,2,1,-3,zz,5");
  ASSERT_EQ(definition.Fields.size(), 2u);
  EXPECT_EQ(definition.Mode, 0);  // the second field's mode 1 is never read
  const TCommandField& amount = definition.Fields[0];
  EXPECT_EQ(amount, (TCommandField{0, "&Amount", "Total amount", 2, "", 0, 12, true, false, 10, 2, false}));
  const TCommandField& name = definition.Fields[1];
  EXPECT_EQ(name.Mode, 0);
  EXPECT_EQ(name.Caption, "Name, first");  // the quoted comma does not split the record
  EXPECT_EQ(name.DefaultText, "x'41'");
  EXPECT_EQ(name.ControlType, 1);
  EXPECT_EQ(name.MaxLength, 0);  // lenient: abc reads as 0
  EXPECT_TRUE(name.Required);    // strict, nonzero: 2 is true
  EXPECT_TRUE(name.ReadOnly);
  EXPECT_EQ(name.MinLength, -3);
  EXPECT_EQ(name.Decimals, 0);
  EXPECT_TRUE(name.AutoIncrement);
}

// A record with fewer than twelve values makes no field, and the "surplus" value after two whole
// records is dropped. The first record's mode, 1, becomes the definition's mode, and the second
// field takes it too, although its own record says 0.
TEST(ParseCommandDefinition, IncompleteAndEmptyRecords) {
  EXPECT_TRUE(ParseCommandDefinition("").Fields.empty());
  EXPECT_TRUE(ParseCommandDefinition("0,\"a\",\"b\",0").Fields.empty());
  const std::string twentyFive = Record("1") + "," + Record("0") + ",surplus";
  const TCommandDefinition definition = ParseCommandDefinition(twentyFive);
  EXPECT_EQ(definition.Fields.size(), 2u);
  EXPECT_EQ(definition.Mode, 1);
  EXPECT_EQ(definition.Fields[1].Mode, 1);
}

// Each case puts a value that cannot be read where a strict integer is wanted: mode, text type,
// control, required, and an empty read only value. The last case overflows int in the second
// field's text type, so later fields are read strictly too. The error carries the offending text
// exactly as read.
TEST(ParseCommandDefinition, StrictValuesStopTheReading) {
  struct TCase {
    std::string Commands;
    std::string Offending;
  };
  const TCase cases[] = {
      {Record("h"), "h"},
      {Record("0", "two"), "two"},
      {Record("0", "0", "1.5"), "1.5"},
      {Record("0", "0", "0", "0", "yes"), "yes"},
      {Record("0", "0", "0", "0", "0", ""), ""},
      {Record("0") + "," + Record("0", "99999999999"), "99999999999"},
  };
  // A case that returns without throwing is itself a failure.
  for (const TCase& c : cases) {
    try {
      ParseCommandDefinition(c.Commands);
      ADD_FAILURE() << "no error for " << c.Commands;
    } catch (const TConvertError& error) {
      EXPECT_EQ(error.Text(), c.Offending);
      EXPECT_EQ(std::string(error.what()), "'" + c.Offending + "' is not a valid integer value");
    }
  }
  // A later field's mode is never read, so it cannot stop the reading.
  EXPECT_NO_THROW(ParseCommandDefinition(Record("0") + "," + Record("bad")));
}

// A number that cannot be read says in which file, section and key it stands.
TEST(ReadRecords, ConversionErrorSaysWhere) {
  // Each section holds one bad value. "two" stands at the text type of the command record, "x2" at
  // the type of the answer, and "one" at the second value of Record1. Each error must add the
  // file, section and key to the conversion text.
  const std::string text =
      "[FiscalAnswer]\r\nRecord1=1,one,FF11,0011,\"M\",clRed\r\n"
      "[GC]\r\nCommands=0,\"A\",\"\",two,\"\",0,0,0,0,0,0,0\r\nAnswers=\"A\",x2,0\r\n";
  const TIniMemory memory(std::make_shared<TMemoryDevice>(text, "shop.qvl"));
  // The lambda returns the error text, or "no error" when nothing is thrown, so a read that fails
  // to throw shows up as a mismatch.
  const auto messageOf = [](const auto& read) {
    try {
      read();
    } catch (const TConvertError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf([&] { ReadCommandDefinition(memory, "GC"); }),
            "'two' is not a valid integer value (file shop.qvl, section [GC], key Commands)");
  EXPECT_EQ(messageOf([&] { ReadAnswerDefinition(memory, "GC"); }),
            "'x2' is not a valid integer value (file shop.qvl, section [GC], key Answers)");
  EXPECT_EQ(messageOf([&] { ReadFixedAnswers(memory, "FiscalAnswer"); }),
            "'one' is not a valid integer value (file shop.qvl, section [FiscalAnswer], key Record1)");
}

// Out-of-range codes read as defaults. A first mode of 7 gives a definition mode of 1. Text types
// 12 and -4 read as 0, and so do controls -1 and 5.
TEST(ParseCommandDefinition, UnwrittenCodesReadAsSoundMeanings) {
  const TCommandDefinition definition = ParseCommandDefinition(Record("7", "12", "-1") + "," + Record("0", "-4", "5"));
  EXPECT_EQ(definition.Mode, 1);
  EXPECT_EQ(definition.Fields[0].TextType, 0);
  EXPECT_EQ(definition.Fields[0].ControlType, 0);  // every field gets a control
  EXPECT_EQ(definition.Fields[1].TextType, 0);
  EXPECT_EQ(definition.Fields[1].ControlType, 0);
}

// The loop makes 73 records in all: the first plus 72 more, with i running from 1 to 72. Only
// MaxDynamicFields are kept and the rest are counted, so 3 beyond the limit means a limit of 70.
// Fields[69] comes from i = 69, so its text type is 69 % 10 = 9.
TEST(ParseCommandDefinition, HoldsAtMostSeventyFields) {
  std::string commands = Record("0");
  for (int i = 1; i < 73; ++i) commands += "," + Record("0", std::to_string(i % 10));
  const TCommandDefinition definition = ParseCommandDefinition(commands);
  EXPECT_EQ(definition.Fields.size(), MaxDynamicFields);
  EXPECT_EQ(definition.FieldsBeyondLimit, 3u);
  EXPECT_EQ(definition.Fields[69].TextType, 9);
}

// Each answer field has three values: caption, type and decimals. Decimals are lenient, so "x"
// reads as 0. The type is strict, so "Currency" throws, while an unknown type such as 11 reads as
// 0.
TEST(ParseAnswerDefinition, ThreeValuesPerField) {
  const TAnswerDefinition definition = ParseAnswerDefinition("\"Total\",2,2,\"Name, last\",0,x,\"Left\"");
  ASSERT_EQ(definition.Fields.size(), 2u);
  EXPECT_EQ(definition.Fields[0], (TAnswerField{"Total", 2, 2}));
  EXPECT_EQ(definition.Fields[1], (TAnswerField{"Name, last", 0, 0}));
  EXPECT_THROW(ParseAnswerDefinition("\"a\",Currency,2"), TConvertError);
  EXPECT_EQ(ParseAnswerDefinition("\"a\",11,2").Fields[0].Type, 0);
  EXPECT_TRUE(ParseAnswerDefinition("").Fields.empty());
}

// Records are joined with one comma, so two equal fields take twice one record's length plus one.
// A stored item list is joined with commas and wrapped in quotes. An item holding a blank gets its
// own quotes inside: "a b" and "c" become "\"a b\",c" in the outer quotes.
TEST(AssembleRecords, WritesTheValuesInOrder) {
  const TCommandField amount{0, "&Amount", "Total amount", 2, "", 0, 12, true, false, 10, 2, false};
  EXPECT_EQ(AssembleCommands({amount}), "0,\"&Amount\",\"Total amount\",2,\"\",0,12,1,0,10,2,0");
  EXPECT_EQ(AssembleCommands({}), "");
  EXPECT_EQ(AssembleCommands({amount, amount}).size(), 2 * AssembleCommands({amount}).size() + 1);
  // decimal digits are written only for Currency answers
  EXPECT_EQ(AssembleAnswers({{"Total", 2, 2}, {"Text", 0, 3}}), "\"Total\",2,2,\"Text\",0,0");
  EXPECT_EQ(AssembleAnswers({}), "");
  EXPECT_EQ(AssembleStoredItemList({"1", "2", "3"}), "\"1,2,3\"");
  EXPECT_EQ(AssembleStoredItemList({"a b", "c"}), "\"\"a b\",c\"");
}

// Quotes and commas inside the caption, hint and default must not move the record boundaries. The
// second of two assembled fields comes back equal to the first only if the reader finds where the
// first record ends. Both fields carry mode 1, so the taken-over mode matches.
TEST(AssembleRecords, DoubleQuoteInATextReadsBackWhole) {
  const TCommandField field{1, "Say \"hi\"", "a \"b\", c", 0, "\"", 1, 5, false, true, 0, 0, true};
  const TCommandDefinition definition = ParseCommandDefinition(AssembleCommands({field, field}));
  ASSERT_EQ(definition.Fields.size(), 2u);
  EXPECT_EQ(definition.Fields[0], field);
  EXPECT_EQ(definition.Fields[1], field);
  const TAnswerField answer{"He said \"no\"", 2, 3};
  EXPECT_EQ(ParseAnswerDefinition(AssembleAnswers({answer})).Fields.at(0), answer);
}

// The first and last characters are dropped whatever they are, and the rest is split on commas. A
// value of 0, 1 or 2 characters gives no items.
TEST(ParseStoredItemList, DropsTheEnclosingCharacters) {
  EXPECT_EQ(ParseStoredItemList("\"1,2,3\""), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ParseStoredItemList(""), std::vector<std::string>{});
  EXPECT_EQ(ParseStoredItemList("\""), std::vector<std::string>{});
  EXPECT_EQ(ParseStoredItemList("\"\""), std::vector<std::string>{});
  EXPECT_EQ(ParseStoredItemList("x1,2y"), (std::vector<std::string>{"1", "2"}));  // whatever they are
}

// ModifyCommandField takes the field, its item list and the notes. Field 2 gets the items, which
// include an empty one and one with quotes, and field 1 gets the notes. A fresh TIniMemory reads
// it all back, finding the section by "salesopen" because names are matched without regard to
// case. The answer Flag, whose type is 7, keeps decimals 0.
TEST_F(FieldRecordFile, WrittenSectionReadsBackInTheWindowAndTheEditors) {
  const std::string section = "SalesOpen";
  const std::vector<TCommandField> fields{
      {0, "&Amount", "Total amount", 2, "", 0, 12, true, false, 10, 2, false},
      {1, "Item, kind", "Pick one", 0, "A", 1, 0, false, false, 0, 0, true},
  };
  const std::vector<std::string> items{"first item", "2", "", "say \"x\""};
  const std::vector<std::string> notes{"Line one", "line, two"};
  TTerminalFileEditor editor(Path);
  editor.WriteCommandFields(section, fields);
  editor.WriteAnswerFields(section, {{"Total", 2, 2}, {"Flag", 7, 0}});
  editor.ModifyCommandField(section, 2, {fields[1], items, {}});
  editor.ModifyCommandField(section, 1, {fields[0], {}, notes});

  TIniMemory copy(Path);
  const TCommandDefinition definition = ReadCommandDefinition(copy, "salesopen");
  ASSERT_EQ(definition.Fields.size(), 2u);
  EXPECT_EQ(definition.Fields[0], fields[0]);
  EXPECT_EQ(definition.Fields[1].Mode, 0);  // the command's mode
  EXPECT_EQ(definition.Fields[1].Caption, "Item, kind");
  EXPECT_EQ(ReadAnswerDefinition(copy, section).Fields,
            (std::vector<TAnswerField>{{"Total", 2, 2}, {"Flag", 7, 0}}));
  EXPECT_EQ(ReadItemList(copy, section, 2), items);
  EXPECT_TRUE(ReadItemList(copy, section, 1).empty());
  EXPECT_EQ(ReadNotes(copy, section), notes);

  EXPECT_EQ(ReadCommandDefinition(TExtIniFile(Path), section).Fields.size(), 2u);
  EXPECT_EQ(editor.ReadItemList(section, 2), items);
  EXPECT_EQ(editor.ReadNotes(section), notes);
}

// The key "commands" is found in lower case, and the CL1 items are split once their quotes go.
TEST_F(FieldRecordFile, HandWrittenSectionAsTheWindowReadsIt) {
  WriteText(
      "[SalesOpen]\r\n"
      "commands=0,\"A\",\"\",3,\"1\",2,4,0,0,0,0,0\r\n"
      "CL1=\"1,2,3\"\r\n"
      "CL2= \"x\"\r\n"
      "Notes=\"\"\r\n");
  TIniMemory copy(Path);
  EXPECT_EQ(ReadCommandDefinition(copy, "SALESOPEN").Fields.at(0).TextType, 3);
  EXPECT_EQ(ReadItemList(copy, "SalesOpen", 1), (std::vector<std::string>{"1", "2", "3"}));
  // the copy takes the exact value: the blank and the quote go, "x" stays open
  EXPECT_EQ(ReadItemList(copy, "SalesOpen", 2), (std::vector<std::string>{"x"}));
  // A value of two quotes yields no notes.
  EXPECT_TRUE(ReadNotes(copy, "SalesOpen").empty());
  EXPECT_TRUE(ReadAnswerDefinition(copy, "SalesOpen").Fields.empty());  // missing "Answers"
  // A section that does not exist yields no fields rather than an error.
  EXPECT_TRUE(ReadCommandDefinition(copy, "NoSuchCommand").Fields.empty());
}

// The device refuses every store, so each write raises a TIniError naming the device's file. The
// bytes stay exactly as they were loaded.
TEST(WriteRecords, RefusedWriteRaisesAndKeepsTheFile) {
  auto device = std::make_shared<TMemoryDevice>("[GC]\r\nCommands=\r\n", "locked.qvl");
  device->RefuseStore = true;
  TTerminalFileEditor editor(device);
  try {
    editor.WriteAnswerFields("GC", {{"Total", 2, 2}});
    ADD_FAILURE() << "the refused write was not reported";
  } catch (const TIniError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to locked.qvl");
  }
  EXPECT_THROW(editor.AddCommandField("GC", {TCommandField{}, {"a"}, {}}), TIniError);
  EXPECT_EQ(device->Bytes, "[GC]\r\nCommands=\r\n");
}

// The key is "CL" followed by the field number counted from 1, with no padding.
TEST(ItemListKey, NumbersFromOne) {
  EXPECT_EQ(ItemListKey(1), "CL1");
  EXPECT_EQ(ItemListKey(70), "CL70");
}

}  // namespace
}  // namespace quorvel::model
