// SPDX-License-Identifier: MIT
// Status words decoded by the fixed-answer records, and the rows of one host answer.
#include <gtest/gtest.h>

#include "model/answerdecode.h"
#include "model/sendtext.h"

namespace quorvel::model {
namespace {

TFixedAnswerTable Table(std::vector<TFixedAnswer> records) {
  TFixedAnswerTable table;
  table.Records = std::move(records);
  return table;
}

// ReturnCodeText writes the code in decimal, then as four upper-case hex digits in brackets, then
// the description; 33 is 0x21, so it shows "(0021)". An empty description leaves no trailing
// blank.
TEST(AnswerDecode, AReturnCodeShowsItsNumberItsDigitsAndItsDescription) {
  EXPECT_EQ(ReturnCodeText(33, "Command invalid"), "33 (0021) Command invalid");
  EXPECT_EQ(ReturnCodeText(0, ""), "0 (0000)");
  EXPECT_EQ(ReturnCodeText(0xFFFF, "x"), "65535 (FFFF) x");
}

// Both records sit on panel 1, and 0x0600 holds both the 0x0200 and the 0x0400 bits, so both match
// and the later record sets the text and colour. Only one panel comes back because the highest
// panel number in the table is 1.
TEST(AnswerDecode, LaterMatchingRecordWinsItsPanel) {
  const auto table = Table({{1, 0x0200, 0x0200, "Memory full", clRed}, {1, 0x0400, 0x0400, "Memory almost full", clGreen}});
  const auto panels = DecodeStatusWord(table, 0x0600);
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0], (TPanelText{true, "Memory almost full", clGreen}));
  // StatusCaption appends the word as four hex digits to the given prefix.
  EXPECT_EQ(StatusCaption("Fiscal answer = ", 0x0600), "Fiscal answer = 0600");
  // Only the first record matches 0x0200.
  EXPECT_EQ(DecodeStatusWord(table, 0x0200)[0].text, "Memory full");
}

// A record matches when word AND mask equals result. With mask 0 the masked word is always 0, so
// result 0 matches every word and result 1 matches none; 0x0111 AND 0xFF11 is 0x0111, not 0x0011.
TEST(AnswerDecode, MaskAndResultRules) {
  const struct {
    std::uint16_t mask, result, word;
    bool matches;
  } cases[] = {
      {0x0000, 0x0000, 0x1234, true},   // always matches
      {0x0000, 0x0001, 0x0001, false},  // never matches
      {0xFF11, 0x0011, 0x0011, true},   {0xFF11, 0x0011, 0x0111, false},
      {0x8000, 0x8000, 0xFFFF, true},   // the word is unsigned 16-bit
      {0x8000, 0x0000, 0x7FFF, true},
  };
  // Each case builds a one-record table on panel 1, so panels.at(0) is that record's panel.
  for (const auto& c : cases) {
    const auto panels = DecodeStatusWord(Table({{1, c.mask, c.result, "T", clBlue}}), c.word);
    EXPECT_EQ(panels.at(0).matched, c.matches) << std::hex << c.mask << " " << c.result << " " << c.word;
  }
}

// The panel count follows the highest panel number, here 5. Indexes 0, 2 and 3 (panels 1, 3 and 4)
// have no record and stay unmatched even though mask 0 with result 0 would match.
TEST(AnswerDecode, PanelsWithoutRecordStayEmptyAndCountIsBounded) {
  const auto panels = DecodeStatusWord(Table({{2, 0, 0, "two", clRed}, {5, 0, 0, "five", clRed}}), 0);
  ASSERT_EQ(panels.size(), 5u);
  for (int empty : {0, 2, 3}) EXPECT_FALSE(panels[static_cast<std::size_t>(empty)].matched);
  EXPECT_EQ(panels[1].text, "two");
  EXPECT_EQ(panels[4].text, "five");

  // A hand-made table beyond the page's bounds: no more than 70 panels; records whose
  // panel is 0, negative or beyond the panels are passed over.
  TFixedAnswerTable wild;
  // Panels 0, -3 and 500 are skipped. Panel 70 lands at index 69, so the count is both 70 and the
  // largest allowed.
  wild.Records = {{0, 0, 0, "zero", clRed}, {-3, 0, 0, "neg", clRed}, {500, 0, 0, "far", clRed}, {70, 0, 0, "last", clRed}};
  const auto bounded = DecodeStatusWord(wild, 0);
  ASSERT_EQ(bounded.size(), 70u);
  EXPECT_EQ(bounded[69].text, "last");
  EXPECT_EQ(std::count_if(bounded.begin(), bounded.end(), [](const TPanelText& p) { return p.matched; }), 1);
  // An empty table gives no panels, whatever the word.
  EXPECT_TRUE(DecodeStatusWord(TFixedAnswerTable{}, 0xFFFF).empty());
}

// In compatible mode, answer field i takes record i. Currency with 2 decimals puts a point before
// the last two digits ("0000001250" becomes "00000012.50"). The decimal bytes 01 00 read
// big-endian give 256. The third value has no record, so it is captioned "Field2" and marked
// maroon.
TEST(AnswerDecode, CompatibleRowsCaptionsThenRawFields) {
  const std::vector<TAnswerField> fields = {{"Total", kTextCurrency, 2}, {"Count", kTextDecimal, 0}};
  const auto rows = BuildAnswerRows({"0000001250", std::string("\x01\x00", 2), "raw"}, fields, TAnswerContext{});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].caption, "Total");
  EXPECT_EQ(rows[0].value, "00000012.50");
  EXPECT_EQ(rows[1].caption, "Count");
  EXPECT_EQ(rows[1].value, "256");
  EXPECT_EQ(rows[2].caption, "Field2");
  EXPECT_EQ(rows[2].value, "raw");
  EXPECT_TRUE(rows[2].maroon);
  EXPECT_FALSE(rows[0].maroon);
}

// Decimal FF FF FF FE reads as a signed 32-bit -2. Hexa 01 23 shows "123" without its leading
// zero. Binary 'A' (0x41) shows eight digits per byte. With these date formats and year 2024,
// "240512" shows "05/12/2024", and "241399" is not a date, so it stays as received.
TEST(AnswerDecode, ValuesShownByTheirRecordType) {
  TAnswerContext context;
  context.inputDateFormat = 4;
  context.outputDateFormat = 1;
  context.currentYear = 2024;
  const struct {
    TAnswerField field;
    std::string value, shown;
  } cases[] = {
      {{"c", kTextCurrency, 2}, "0000001250", "00000012.50"},
      {{"d", kTextDecimal, 0}, "\xFF\xFF\xFF\xFE", "-2"},
      {{"h", kTextHexa, 0}, "\x01\x23", "123"},
      {{"b", kTextBinary, 0}, "A", "01000001"},
      {{"date", kTextDate, 0}, "240512", "05/12/2024"},
      {{"bad date", kTextDate, 0}, "241399", "241399"},
      {{"time", kTextTime, 0}, "123456", "12:34:56"},
      {{"alpha", kTextAlpha, 0}, "x'41'", "x'41'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowAnswerValue(c.field, c.value, context), c.shown) << c.field.Caption;
}

// ShowAnswerValueAs returns the shown text and a reason, which is empty when the value fitted its
// type. A misfit is still laid out as far as it goes: currency "12AB" becomes "12.AB". Numbers
// over 4 bytes show zero at the type's width (six hexa bytes give six zeros, five binary bytes
// give 40), and an empty number shows "0" while an empty date stays empty.
TEST(AnswerDecode, AValueTheTypeCannotShowIsShownAsTextAndSaysWhy) {
  TAnswerContext context;
  context.inputDateFormat = 4;
  context.outputDateFormat = 1;
  context.currentYear = 2024;
  const struct {
    TAnswerField field;
    std::string value, shown, why;
  } cases[] = {
      {{"amount", kTextCurrency, 2}, " 0000001250 ", "00000012.50", ""},
      {{"refund", kTextCurrency, 2}, "-150", "-1.50", ""},
      {{"amount letters", kTextCurrency, 2}, "12AB", "12.AB", "not an amount"},
      {{"count", kTextNumeric, 0}, "0042", "0042", ""},
      {{"count letters", kTextNumeric, 0}, "4X2", "4X2", "not digits"},
      {{"count minus only", kTextNumeric, 0}, "-", "-", "not digits"},
      {{"name", kTextAlpha, 0}, "Bread Roll", "Bread Roll", ""},
      {{"name digits", kTextAlpha, 0}, "R2", "R2", "not letters"},
      {{"decimal 4 bytes", kTextDecimal, 0}, "\x01\x02\x03\x04", "16909060", ""},
      {{"decimal 5 bytes", kTextDecimal, 0}, "12345", "0", "5 bytes, a number is read from 1 to 4"},
      {{"hexa 6 bytes", kTextHexa, 0}, "ABCDEF", "000000", "6 bytes, a number is read from 1 to 4"},
      {{"binary 5 bytes", kTextBinary, 0}, "ABCDE", std::string(40, '0'), "5 bytes, a number is read from 1 to 4"},
      {{"flag", kTextBoolean, 0}, "y", "y", ""},
      {{"flag word", kTextBoolean, 0}, "YES", "YES", "not one of S, N, Y"},
      {{"date", kTextDate, 0}, "240512", "05/12/2024", ""},
      {{"no date", kTextDate, 0}, "241399", "241399", "not a date"},
      {{"time", kTextTime, 0}, "2359", "23:59", ""},
      {{"no time", kTextTime, 0}, "2561", "25:61", "not a time of day"},
      {{"letters for a time", kTextTime, 0}, "12AB56", "12:AB:56", "not a time of day"},
      {{"anything", kTextAlphaNumeric, 0}, "\x01\xE9", "\x01\xE9", ""},
      {{"empty number", kTextDecimal, 0}, "", "0", ""},
      {{"empty date", kTextDate, 0}, "", "", ""},
  };
  for (const auto& c : cases) {
    const TShownValue shown = ShowAnswerValueAs(c.field, c.value, context);
    EXPECT_EQ(shown.text, c.shown) << c.field.Caption;
    EXPECT_EQ(shown.notAsType, c.why) << c.field.Caption;
    // The plain ShowAnswerValue must give the same text as ShowAnswerValueAs.
    EXPECT_EQ(ShowAnswerValue(c.field, c.value, context), c.shown) << c.field.Caption;
  }
  // The page's rows carry it.
  const auto rows = BuildAnswerRows({"4X2", "7"}, {{"Count", kTextNumeric, 0}}, context);
  // Only the first value has a record, so only row 0 can carry a reason.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].notAsType, "not digits");
  EXPECT_EQ(rows[1].notAsType, "");  // a value without a record is text
}

// In extended mode, three rows come before the values: Reserved, Return code, and a second
// reserved row. Rows 0 and 2 are visible only with showReserved, so two values make 5 rows and the
// first record lands on row 3. The return-code row holds the decimal code, and its hint holds the
// hex digits and the description.
TEST(AnswerDecode, ExtendedRowsWithAndWithoutReservedFields) {
  TAnswerContext context;
  context.extended = true;
  context.returnCode = 33;
  context.returnCodeDescription = "Command invalid";
  for (bool showReserved : {false, true}) {
    context.showReserved = showReserved;
    const auto rows = BuildAnswerRows({"v0", "v1"}, {{"First", kTextAlphaNumeric, 0}}, context);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].visible, showReserved);
    EXPECT_EQ(rows[2].visible, showReserved);
    EXPECT_EQ(rows[0].caption, "Reserved");
    EXPECT_EQ(rows[0].value, "");
    EXPECT_EQ(rows[1].caption, "Return code");
    EXPECT_EQ(rows[1].value, "33");
    EXPECT_EQ(rows[1].hint, "(0021) Command invalid");
    EXPECT_EQ(rows[3].caption, "First");  // the first record is answer field index 0
    EXPECT_EQ(rows[4].caption, "Field4");  // raw captions count every row
  }
  context.returnCode = 0xFFFF;
  context.returnCodeDescription.clear();
  // With no values the three leading rows remain. An empty description still leaves the blank
  // after the brackets: "(FFFF) ".
  const auto noValues = BuildAnswerRows({}, {}, context);
  ASSERT_EQ(noValues.size(), 3u);
  EXPECT_EQ(noValues[1].value, "65535");
  EXPECT_EQ(noValues[1].hint, "(FFFF) ");
}

// 200 values are cut to 70 rows in both modes. In extended mode the last row is index 69 and is
// captioned "Field69", so the bound of 70 includes the three leading rows.
TEST(AnswerDecode, RowsAreBoundedAtSeventy) {
  const std::vector<std::string> many(200, "x");
  EXPECT_EQ(BuildAnswerRows(many, {}, TAnswerContext{}).size(), 70u);
  TAnswerContext extended;
  extended.extended = true;
  const auto rows = BuildAnswerRows(many, {}, extended);
  ASSERT_EQ(rows.size(), 70u);
  EXPECT_EQ(rows.back().caption, "Field69");
}

}  // namespace
}  // namespace quorvel::model
