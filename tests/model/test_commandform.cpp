// SPDX-License-Identifier: MIT
// A command named by its path, loaded and filled as quorvel-cli send, the plan engine
// and the plan check do it: each case is a path, the field texts, and what comes of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/commandform.h"
#include "model/extinifile.h"
#include "model/inimemory.h"

namespace {

using namespace quorvel::model;
using TKind = TCommandRefusal::TKind;

// "A/B/C" names both A's "B/C" and A/B's "C".
const char kTerminal[] = R"([Groups]
A=
A/B=
Sales=
Broken=
Port=
Tax/VAT=

[A]
B/C=

[A/B]
C=

[Sales]
Sell=
Empty=

[Broken]
Record=

[Port]
Display=

[Tax/VAT]
Rate=

[AB/C]
Commands=0,"&Code","",5,"2A",0,2,1,1,0,0,0

[A/BC]
Commands=0,"&Code","",5,"2B",0,2,1,1,0,0,0

[SalesSell]
Commands=0,"&Code","",5,"42",0,2,1,1,0,0,0,0,"&Quantity","",4,"1",0,3,1,0,0,0,0,0,"Ra&te","",3,"",2,2,1,0,0,0,0,0,"&Note","",0,"",0,0,0,0,0,0,0,0,"N&ote","",0,"",0,0,0,0,0,0,0
CL3="0,10"

[SalesEmpty]
Commands=

[BrokenRecord]
Commands=0,"&Code","",x,"2A",0,2,1,1,0,0,0

[PortDisplay]
Commands=1,"&Text","",0,"",0,0,0,0,0,0,0

[Tax/VATRate]
Commands=0,"&Code","",5,"54",0,2,1,1,0,0,0
)";

// A single in-memory terminal file, parsed from kTerminal the first time it is asked for and
// shared by every case. Its name "t.qvl" is the one the refusal texts quote.
const TIniMemory& Terminal() {
  static const TIniMemory file(std::make_shared<TMemoryDevice>(kTerminal, "t.qvl"));
  return file;
}

// The refusal, if any, together with the loaded command and the entries after filling. When
// loading is refused, command and entries stay as they were default-built.
struct TOutcome {
  std::optional<TCommandRefusal> refusal;
  TLoadedCommand command;
  std::vector<TFieldEntry> entries;
};

// The second item of the pair passed to LoadCommand is the file name that unknown-command texts
// quote, for example "in t.qvl". The first item names where the path came from, as in "--command
// wants GROUP/COMMAND".
TOutcome LoadAndFill(const std::string& path, const TFieldTexts& texts) {
  TOutcome outcome;
  outcome.refusal = LoadCommand(Terminal(), path, {"--command", "t.qvl"}, outcome.command);
  if (outcome.refusal) return outcome;
  // The fill works on a copy, so the form keeps its starting texts. The test of captions and
  // numbers checks this.
  outcome.entries = outcome.command.form.entries;
  outcome.refusal = FillCommandFields(Terminal(), outcome.command, texts, outcome.entries);
  return outcome;
}

// Sales/Sell has five fields. Code is read only and starts as 42. Quantity takes digits and at
// most 3 characters. Rate takes only its CL3 items, 0 and 10. Two fields are both captioned Note
// once the & is dropped. So "Note" is ambiguous, "6" is past the end, and "7" is not an item.
TEST(CommandForm, LoadingAndFillingRefusesWithOneTextPerMistake) {
  const struct {
    std::string path;
    TFieldTexts texts;
    TKind kind;
    std::string text;
  } cases[] = {
      {"Sales", {}, TKind::NotAPath, "--command wants GROUP/COMMAND: Sales"},
      {"Sales/Buy", {}, TKind::Unknown, "unknown command \"Sales/Buy\" in t.qvl"},
      {"Sales/", {}, TKind::Unknown, "unknown command \"Sales/\" in t.qvl"},
      {"A/B/C", {}, TKind::Ambiguous, "ambiguous command \"A/B/C\": more than one group and command have that path"},
      {"Sales/Empty", {}, TKind::NoCommandField, "command Sales/Empty has no command field"},
      {"Sales/Sell", {{"Colour", "x"}}, TKind::UnknownField, "no field \"Colour\" in command Sales/Sell"},
      {"Sales/Sell", {{"6", "x"}}, TKind::UnknownField, "no field 6 (there are 5) in command Sales/Sell"},
      {"Sales/Sell", {{"Note", "x"}}, TKind::UnknownField,
       "2 fields are captioned \"Note\"; name it by its number in command Sales/Sell"},
      {"Sales/Sell", {{"Quantity", "1.5"}}, TKind::FieldRefused, "field \"Quantity\" refuses \"1.5\": digits only"},
      {"Sales/Sell", {{"Code", "43"}}, TKind::FieldRefused, "field \"Code\" refuses \"43\": read only, it keeps its default"},
      {"Sales/Sell", {{"rate", "7"}}, TKind::FieldRefused, "field \"Rate\" refuses \"7\": one of its list items only"},
      {"Sales/Sell", {{"Quantity", "1234"}}, TKind::FieldRefused,
       "field \"Quantity\" refuses \"1234\": at most 3 characters"},
      // The first refusal ends the filling: the unknown field after it is not looked at.
      {"Sales/Sell", {{"2", "12"}, {"Quantity", "x"}, {"Colour", "x"}}, TKind::FieldRefused,
       "field \"Quantity\" refuses \"x\": digits only"},
  };
  // The path is streamed with each failure so the failing case can be told apart.
  for (const auto& c : cases) {
    const TOutcome outcome = LoadAndFill(c.path, c.texts);
    ASSERT_TRUE(outcome.refusal) << c.path;
    EXPECT_EQ(outcome.refusal->kind, c.kind) << c.path;
    EXPECT_EQ(outcome.refusal->text, c.text) << c.path;
  }
}

// The "x" where a number stands makes the record unreadable. Only the fixed start of the text is
// checked, with rfind at position 0, and then that some reason follows it.
TEST(CommandForm, ARecordTheWindowCannotReadIsRefusedWithItsReason) {
  const TOutcome outcome = LoadAndFill("Broken/Record", {});
  ASSERT_TRUE(outcome.refusal);
  EXPECT_EQ(outcome.refusal->kind, TKind::Unreadable);
  EXPECT_EQ(outcome.refusal->text.rfind("command \"Broken/Record\" cannot be read: ", 0), 0u) << outcome.refusal->text;
  EXPECT_GT(outcome.refusal->text.size(), std::string("command \"Broken/Record\" cannot be read: ").size());
}

// The field number is counted from 0 here, so Quantity, the second field, is 1. Its entry keeps
// its starting text "1" rather than the refused "1.5".
TEST(CommandForm, ARefusedFieldSaysWhichFieldAndRuleAndKeepsItsEntry) {
  const TOutcome outcome = LoadAndFill("Sales/Sell", {{"Quantity", "1.5"}});
  ASSERT_TRUE(outcome.refusal);
  EXPECT_EQ(outcome.refusal->field, 1u);
  EXPECT_EQ(outcome.refusal->rule, "digits only");
  EXPECT_EQ(outcome.entries[1].text, "1");
}

// Field numbers given as texts count from 1. "3" is Rate, which takes "10" from its list, and "4"
// and "5" are the two Note fields. Code keeps 42 because no text names it. The path is kept
// exactly as given, in its own case.
TEST(CommandForm, FilledFieldsAreNamedByCaptionOrNumberWithoutRegardToCase) {
  const TOutcome outcome = LoadAndFill("sales/SELL", {{"quantity", "12"}, {"3", "10"}, {"4", "first"}, {"5", "second"}});
  ASSERT_FALSE(outcome.refusal) << outcome.refusal->text;
  EXPECT_EQ(outcome.command.path, "sales/SELL");
  EXPECT_FALSE(outcome.command.dgi);
  std::vector<std::string> texts;
  for (const TFieldEntry& entry : outcome.entries) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"42", "12", "10", "first", "second"}));
  // The loaded form keeps its starting texts for the next send.
  EXPECT_EQ(outcome.command.form.entries[1].text, "1");
}

// The section is the group name followed directly by the command name. So Tax/VAT and Rate give
// "Tax/VATRate", although the path has three parts. An empty optional means the load succeeded.
TEST(CommandForm, AGroupNameWithASlashNamesItsCommand) {
  TLoadedCommand command;
  EXPECT_FALSE(LoadCommand(Terminal(), "Tax/VAT/Rate", {"--command", "t.qvl"}, command));
  EXPECT_EQ(command.form.section, "Tax/VATRate");
  EXPECT_EQ(command.form.entries.at(0).text, "54");
}

// Port/Display's record is the only one in the file whose first value is 1, and it loads with dgi
// set. The later refusal quotes the first item of the pair, "send", and leaves the loaded command
// as it was.
TEST(CommandForm, ACommandOfTheFiscalPortIsLoadedAsOneAndARefusalLeavesItAlone) {
  TLoadedCommand command;
  EXPECT_FALSE(LoadCommand(Terminal(), "Port/Display", {"--command", "t.qvl"}, command));
  EXPECT_TRUE(command.dgi);
  const auto refused = LoadCommand(Terminal(), "Nowhere", {"\"send\"", "plan.qvl"}, command);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "\"send\" wants GROUP/COMMAND: Nowhere");
  EXPECT_EQ(command.path, "Port/Display");
}

}  // namespace

