// SPDX-License-Identifier: MIT
// The Lua dissector's text: every byte of the terminal file reaches Lua as data, and
// the commands it names are the ones the monitor names. (tshark runs the scripts in
// tests/cli/test_cli_capture.cpp.)
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/casetable.h"
#include "model/answerdecode.h"
#include "model/extinifile.h"
#include "model/inimemory.h"
#include "report/dissector.h"

namespace {

using quorvel::report::DissectorScript;
using quorvel::report::LuaString;

// Printable ASCII is kept as is, a quote or backslash gets a backslash before it, and every other
// byte becomes a backslash with three decimal digits, so byte 0xE9 becomes \233. A "]]--" needs no
// escape, since the literal is always double-quoted.
TEST(Dissector, LuaStringKeepsPrintableAsciiAndEscapesEveryOtherByte) {
  const struct {
    std::string bytes;
    std::string literal;
  } cases[] = {
      {"", "\"\""},
      {"Open receipt", "\"Open receipt\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\path", "\"C:\\\\path\""},
      {"]]--", "\"]]--\""},
      {std::string("a\0b", 3), "\"a\\000b\""},
      {"\x02\x1C\n\x7F", "\"\\002\\028\\010\\127\""},
      {"caf\xE9", "\"caf\\233\""},
      {"\xC3\xA9" "1", "\"\\195\\1691\""},  // three digits always: a digit after an escape stays a digit
  };
  // The expected literal is streamed so a failure shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(LuaString(c.bytes), c.literal) << c.literal;
}

std::string ScriptOf(const std::string& ini) {
  // The terminal file's name holds quotes, so each place the script uses it as a Lua string must
  // escape them.
  const quorvel::model::TIniMemory file(std::make_shared<quorvel::model::TMemoryDevice>(ini, "odd \"name\".qvl"));
  return DissectorScript(file, {}, "odd \"name\".qvl");
}

TEST(Dissector, CommandsSharingTheirBytesAreLeftOutAndFiscalCommandsGoLongestFirst) {
  // Groups A and B both send X, so neither is named. The GD and GE commands begin with 1, not 0,
  // and their bytes S and ST share a prefix, which is how the order of the fiscal list is checked.
  const std::string script = ScriptOf(
      "[Groups]\nG=\n[G]\nA=\nB=\nC=\nD=\nE=\n"
      "[GA]\nCommands=0,\"Cmd\",\"\",0,\"X\",0,2,1,1,0,0,0\n"
      "[GB]\nCommands=0,\"Cmd\",\"\",0,\"X\",0,2,1,1,0,0,0\n"
      "[GC]\nCommands=0,\"Cmd\",\"\",0,\"Y\",0,2,1,1,0,0,0\n"
      "[GD]\nCommands=1,\"Cmd\",\"\",0,\"S\",0,2,1,1,0,0,0\n"
      "[GE]\nCommands=1,\"Cmd\",\"\",0,\"ST\",0,2,1,1,0,0,0\n");
  EXPECT_EQ(script.find("[\"X\"]"), std::string::npos) << "two commands send X: the monitor names neither";
  EXPECT_NE(script.find("[\"Y\"] = { name = \"G/C\""), std::string::npos);
  const auto longer = script.find("{ \"ST\", \"G/E\" }");
  const auto shorter = script.find("{ \"S\", \"G/D\" }");
  ASSERT_NE(longer, std::string::npos);
  ASSERT_NE(shorter, std::string::npos);
  // ST must come before S, so a match on the longer bytes is tried first.
  EXPECT_LT(longer, shorter);
  EXPECT_NE(script.find("file = \"odd \\\"name\\\".qvl\""), std::string::npos);
  // The unescaped name occurs once, in the comment line ending with "made by"; every other use of
  // it is an escaped Lua string.
  EXPECT_EQ(script.find("odd \"name\""), script.find("odd \"name\".qvl, made by"));  // only in the comment line
}

TEST(Dissector, ReturnCodesAreTheKeysTheAnswerPageFinds) {
  // Only RC followed by digits gives a code, and rc12 is taken as code 12. RC007 with leading
  // zeros, RCx and the too large RC70000 give no entry, so their texts must not appear at all.
  const std::string script = ScriptOf("[Return codes]\nRC0=Fine\nRC007=Leading zeros\nRCx=Not a code\nrc12=Twelve\n"
                                      "RC70000=Too big\n");
  EXPECT_NE(script.find("[0] = \"Fine\""), std::string::npos);
  EXPECT_NE(script.find("[12] = \"Twelve\""), std::string::npos);
  for (const char* left : {"Leading zeros", "Not a code", "Too big"}) EXPECT_EQ(script.find(left), std::string::npos);
}

// The answer page's rule against the table the dissector's Lua is checked against
// too (tests/report/lua/test_decode.lua).
TEST(Dissector, AnswerValuesOfTheSharedTableAreShownByTheAnswerPagesRule) {
  // The table is the one the Lua decode test reads too. Its columns are type, decimals, input date
  // format, output date format, escaped answer bytes and the expected text, with an optional note
  // in column 6.
  const auto rows = quorvel::testing::ReadCaseTable(QUORVEL_SOURCE_DIR "/tests/report/data/answer_values.tsv");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 6u);
    SCOPED_TRACE(row[0] + " " + row[4] + (row.size() > 6 ? " (" + row[6] + ")" : ""));
    quorvel::model::TAnswerField field;
    field.Type = std::stoi(row[0]);
    field.Decimals = std::stoi(row[1]);
    quorvel::model::TAnswerContext context;
    context.inputDateFormat = std::stoi(row[2]);
    context.outputDateFormat = std::stoi(row[3]);
    EXPECT_EQ(quorvel::model::ShowAnswerValue(field, quorvel::testing::UnescapeBytes(row[4]), context), row[5]);
  }
}

}  // namespace
