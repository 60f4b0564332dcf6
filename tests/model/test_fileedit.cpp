// SPDX-License-Identifier: MIT
// The edit layer on real files: the exact bytes after each operation, the
// refusals that leave the file as it was, and the answers it asks for.
#include "model/fileedit.h"
#include "model/inidocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/readonlyfolder.h"
#include "common/tempfolder.h"
#include "model/answertables.h"
#include "model/errors.h"
#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::model {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// Two groups; Sales/Open has a combo list and notes (as the editors write them).
const std::string kBase =
    "[General]\r\nProtocol=0\r\n\r\n"
    "[Groups]\r\nSales=\r\nReports=\r\n\r\n"
    "[Sales]\r\nOpen=\r\nClose=\r\n"
    "[SalesOpen]\r\n"
    "Commands=0,\"&Amount\",\"Total\",2,\"\",1,12,1,0,10,2,0\r\n"
    "Answers=\"Total\",2,2\r\n"
    "CL1=\"1,2,\"three four\"\"\r\n"
    "Notes=\"\"first line\",second\"\r\n"
    "[SalesClose]\r\nCommands=\r\nAnswers=\r\n"
    "[Reports]\r\nX=\r\n"
    "[ReportsX]\r\nCommands=\r\nAnswers=\"Z\",0,0\r\n";

// Fixture for tests that edit one real file: each test gets its own temporary folder and the path
// of "edit.qvl" inside it. The two helpers seed that file, run an operation on a fresh
// TTerminalFileEditor and judge the bytes left on disk.
class FileEditTest : public ::testing::Test {
 protected:
  // Writes content, runs one operation and returns the bytes on disk afterwards.
  template <typename Operation>
  std::string After(const std::string& content, Operation operation) {
    // The bytes are written before the editor is built, so the editor sees the content under test
    // and nothing left over from an earlier case in the same test.
    WriteBytes(Path, content);
    TTerminalFileEditor editor(Path);
    // Whatever the operation returns is dropped; only the bytes on disk are compared, so each
    // expected string in the tables is the whole file after the edit.
    operation(editor);
    return ReadBytes(Path);
  }

  // The operation is refused with this reason and the file keeps its bytes.
  template <typename Operation>
  std::string Refusal(const std::string& content, TEditRefusal reason, Operation operation) {
    WriteBytes(Path, content);
    TTerminalFileEditor editor(Path);
    // This text stays in place when the operation returns without throwing. It then labels the
    // byte check below and is what a caller gets if it compares messages.
    std::string message = "(not refused)";
    try {
      operation(editor);
    } catch (const TEditRefused& refused) {
      // Only TEditRefused is caught here. Any other exception leaves Refusal and fails the test
      // through gtest, so a write error never counts as a refusal.
      EXPECT_EQ(refused.Reason(), reason) << refused.what();
      message = refused.what();
    }
    // This check runs whether or not a refusal came, so every refused operation must throw before
    // it writes anything.
    EXPECT_EQ(ReadBytes(Path), content) << message;
    return message;
  }

  // Folder is declared before Path, so it is built first and Path can be taken from it in its
  // default member initializer. Swapping the two lines would call File on an unbuilt folder.
  testing::TTempFolder Folder{"quorvel-fileedit"};
  std::string Path = Folder.File("edit.qvl");
};

// Ask callback for copies that must never prompt. Any call records a failure that names the
// command it was asked about, then cancels so the test goes on.
TCopyAsk NeverAsked() {
  return [](const std::string& name) -> TCopyChoice {
    ADD_FAILURE() << "asked about " << name;
    return TCopyChoice::Cancel();
  };
}

// Only the caption and text type are set; every other member keeps its TCommandField default. That
// is why the records written in these tests show zeros and empty strings in the other places.
TCommandField Field(const std::string& caption, int textType = kTextAlphaNumeric) {
  TCommandField field;
  field.Caption = caption;
  field.TextType = textType;
  return field;
}

// A field together with its combo-list items and its notes, the unit that AddCommandField and
// ModifyCommandField take.
TCommandFieldEntry Entry(const TCommandField& field, std::vector<std::string> items = {},
                         std::vector<std::string> notes = {}) {
  return TCommandFieldEntry{field, std::move(items), std::move(notes)};
}

// ---- groups and commands ----

// kBase with each `from` (its first place) replaced by its `to`, then `appended` at the end.
std::string Edited(std::vector<std::pair<std::string, std::string>> replacements, const std::string& appended = {}) {
  // The replacements run in order on a string that keeps changing, each on the first place it
  // matches, so a later `from` must still be present after the earlier ones. A missing `from`
  // fails the expectation and is then skipped, so the returned bytes stay usable.
  std::string bytes = kBase;
  for (const auto& [from, to] : replacements) {
    const std::size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
  }
  // The appended text stands for sections the editor writes at the end of the file, such as those
  // of a renamed or added command.
  return bytes + appended;
}

TEST_F(FileEditTest, EachTreeOperationChangesOnlyItsLines) {
  // The keys of SalesOpen, and the lines of the group Sales with its sections.
  const std::string open = "Commands=0,\"&Amount\",\"Total\",2,\"\",1,12,1,0,10,2,0\r\nAnswers=\"Total\",2,2\r\n"
                           "CL1=\"1,2,\"three four\"\"\r\nNotes=\"\"first line\",second\"\r\n";
  const std::string close = "Commands=\r\nAnswers=\r\n";
  // In kBase the group section and both of its command sections sit next to each other, so one
  // replacement by "" removes the whole group.
  const std::string sales = "[Sales]\r\nOpen=\r\nClose=\r\n[SalesOpen]\r\n" + open + "[SalesClose]\r\n" + close;
  const std::string groups = "[Groups]\r\nSales=\r\nReports=\r\n";
  const std::string reports = "[Reports]\r\nX=\r\n";
  struct Case {
    const char* what;
    std::function<void(TTerminalFileEditor&)> operation;
    std::string expected;
  };
  // Case lookups ignore case ("sales", "open"). Renamed or added sections go to the end of the
  // file while their old lines are cut in place. A renamed group's key also moves to the end of
  // Groups, after Reports. The merge passes an empty callback because Reports has no command named
  // like one of Sales's, so nothing is asked. CopySection replaces the whole body of ReportsX with
  // the keys of SalesOpen.
  const Case cases[] = {
      {"add group", [](auto& e) { e.AddGroup("Fiscal"); }, Edited({{groups, groups + "Fiscal=\r\n"}})},
      {"rename group", [](auto& e) { e.RenameGroup("sales", "Selling"); },
       Edited({{groups, "[Groups]\r\nReports=\r\nSelling=\r\n"}, {sales, ""}},
              "[Selling]\r\nOpen=\r\nClose=\r\n[SellingOpen]\r\n" + open + "[SellingClose]\r\n" + close)},
      {"remove group", [](auto& e) { e.RemoveGroup("Sales"); },
       Edited({{groups, "[Groups]\r\nReports=\r\n"}, {sales, ""}})},
      {"add command", [](auto& e) { e.AddCommand("Reports", "Y"); },
       Edited({{reports, reports + "Y=\r\n"}}, "[ReportsY]\r\n" + close)},
      {"rename command", [](auto& e) { e.RenameCommand("Sales", "Open", "Start"); },
       Edited({{"Open=\r\nClose=\r\n", "Close=\r\nStart=\r\n"}, {"[SalesOpen]\r\n" + open, ""}},
              "[SalesStart]\r\n" + open)},
      {"remove command", [](auto& e) { e.RemoveCommand("Sales", "open"); },
       Edited({{"Open=\r\nClose=\r\n", "Close=\r\n"}, {"[SalesOpen]\r\n" + open, ""}})},
      {"duplicate group", [](auto& e) { e.DuplicateGroup("Sales"); },
       Edited({{groups, groups + "Sales1=\r\n"}},
              "[Sales1]\r\nOpen=\r\nClose=\r\n[Sales1Open]\r\n" + open + "[Sales1Close]\r\n" + close)},
      {"merge group", [](auto& e) { e.MergeGroup("Sales", "Reports", {}); },
       Edited({{reports, reports + "Open=\r\nClose=\r\n"}}, "[ReportsOpen]\r\n" + open + "[ReportsClose]\r\n" + close)},
      {"copy command", [](auto& e) { e.CopyCommandToGroup("Sales", "Open", "Reports", NeverAsked()); },
       Edited({{reports, reports + "Open=\r\n"}}, "[ReportsOpen]\r\n" + open)},
      {"copy section", [](auto& e) { e.CopySection("SalesOpen", "ReportsX"); },
       Edited({{"[ReportsX]\r\nCommands=\r\nAnswers=\"Z\",0,0\r\n", "[ReportsX]\r\n" + open}})},
  };
  // Each case starts again from kBase through After, so the cases do not depend on each other.
  for (const Case& c : cases) EXPECT_EQ(After(kBase, c.operation), c.expected) << c.what;
}

TEST_F(FileEditTest, OperationsLeaveTheseBytes) {
  // A smaller file with no General section. SalesOpen carries an extra CL7 key, which shows which
  // operations carry keys along and which replace them.
  const std::string small = "[Groups]\r\nSales=\r\n[Sales]\r\nOpen=\r\n[SalesOpen]\r\nCommands=\r\nAnswers=\r\n"
                            "CL7=\"x\"\r\n";
  struct Case {
    const char* what;
    std::function<void(TTerminalFileEditor&)> operation;
    std::string expected;
  };
  const Case cases[] = {
      {"a new group is the last key of Groups", [](auto& e) { e.AddGroup("Fiscal"); },
       "[Groups]\r\nSales=\r\nFiscal=\r\n[Sales]\r\nOpen=\r\n[SalesOpen]\r\nCommands=\r\nAnswers=\r\nCL7=\"x\"\r\n"},
      {"a new command gets its section with both lists empty", [](auto& e) { e.AddCommand("Sales", "Close"); },
       "[Groups]\r\nSales=\r\n[Sales]\r\nOpen=\r\nClose=\r\n[SalesOpen]\r\nCommands=\r\nAnswers=\r\nCL7=\"x\"\r\n"
       "[SalesClose]\r\nCommands=\r\nAnswers=\r\n"},
      {"a renamed group moves its sections and goes last", [](auto& e) { e.RenameGroup("Sales", "Shop"); },
       "[Groups]\r\nShop=\r\n[Shop]\r\nOpen=\r\n[ShopOpen]\r\nCommands=\r\nAnswers=\r\nCL7=\"x\"\r\n"},
      {"removing a group erases its command sections", [](auto& e) { e.RemoveGroup("Sales"); }, "[Groups]\r\n"},
      {"a copy over an existing command keeps the keys only it has",
       [](auto& e) {
         // Add Other, give it one field with maximum length 5, then copy it into its own group.
         // The last argument names the copy Open, which exists, so the ask answers Overwrite. The
         // expected bytes show that SalesOpen takes Other's Commands and Answers but keeps CL7,
         // which Other lacks.
         e.AddCommand("Sales", "Other");
         TCommandField field = Field("A");
         field.MaxLength = 5;
         e.WriteCommandFields("SalesOther", {field});
         e.CopyCommandToGroup("Sales", "Other", "Sales", [](const std::string&) { return TCopyChoice::Overwrite(); },
                              "Open");
       },
       "[Groups]\r\nSales=\r\n[Sales]\r\nOpen=\r\nOther=\r\n"
       "[SalesOpen]\r\nCommands=0,\"A\",\"\",0,\"\",0,5,0,0,0,0,0\r\nAnswers=\r\nCL7=\"x\"\r\n"
       "[SalesOther]\r\nCommands=0,\"A\",\"\",0,\"\",0,5,0,0,0,0,0\r\nAnswers=\r\n"},
  };
  // Every case runs on the small file.
  for (const Case& c : cases) EXPECT_EQ(After(small, c.operation), c.expected) << c.what;
}

TEST_F(FileEditTest, RefusedNamesLeaveTheFileAsItWas) {
  // The file also holds a bare [Sa] section that is not a group.
  const std::string file = kBase + "[Sa]\r\n";
  // Sa is a group and [SalesOpen] is in use, so any command of Sa whose name begins with "les" can
  // meet an existing section name.
  const std::string withSa = "[Groups]\r\nSales=\r\nSa=\r\n[Sales]\r\nOpen=\r\n[SalesOpen]\r\nCommands=\r\n";
  // A group named ShopOpen: renaming Sales, which has the command Open, to Shop would give the
  // command section [ShopOpen], which that group already owns.
  const std::string withShop = "[Groups]\r\nSales=\r\nShopOpen=\r\n[Sales]\r\nOpen=\r\n";
  struct Case {
    const char* what;
    const std::string* content;
    TEditRefusal reason;
    std::function<void(TTerminalFileEditor&)> operation;
    const char* message;  // the whole message, or nullptr where only the reason is pinned
  };
  // Group and command names are compared without regard to case ("SALES", "open", "sales"). The
  // fixed section names (General, Groups, return code, Return codes, FiscalAnswer) are refused as
  // group names with the same reason as an existing group. A section collision is judged on the
  // joined group + command name, whatever split produced it.
  const Case cases[] = {
      {"existing group", &file, TEditRefusal::GroupExists, [](auto& e) { e.AddGroup("SALES"); },
       "Group already exists"},
      {"fixed name", &file, TEditRefusal::GroupExists, [](auto& e) { e.AddGroup("general"); }, nullptr},
      {"fixed name", &file, TEditRefusal::GroupExists, [](auto& e) { e.AddGroup("GROUPS"); }, nullptr},
      {"fixed name", &file, TEditRefusal::GroupExists, [](auto& e) { e.AddGroup("return code"); }, nullptr},
      {"return-code section", &file, TEditRefusal::GroupExists, [](auto& e) { e.AddGroup("Return codes"); },
       nullptr},
      {"rename to itself in another case", &file, TEditRefusal::GroupExists,
       [](auto& e) { e.RenameGroup("Sales", "sales"); }, nullptr},
      {"rename to a fixed name", &file, TEditRefusal::GroupExists,
       [](auto& e) { e.RenameGroup("Sales", "FiscalAnswer"); }, nullptr},
      {"existing command", &file, TEditRefusal::CommandExists, [](auto& e) { e.AddCommand("Sales", "open"); },
       "The command already exists"},
      {"command renamed to itself", &file, TEditRefusal::CommandExists,
       [](auto& e) { e.RenameCommand("Sales", "Open", "Open"); }, nullptr},
      {"equals sign", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddGroup("a=b"); },
       "The group name \"a=b\" holds \"=\", which a line of the file cannot hold"},
      {"bracket", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddCommand("Sales", "[x"); },
       "The command name \"[x\" holds \"[\", which a line of the file cannot hold"},
      {"closing bracket", &file, TEditRefusal::InvalidName, [](auto& e) { e.RenameGroup("Sales", "x]"); }, nullptr},
      {"leading semicolon", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddGroup(";x"); },
       "The group name \";x\" starts with \";\""},
      {"leading blank", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddGroup(" x"); },
       "The group name \" x\" starts with a blank"},
      {"trailing blank", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddCommand("Sales", "x "); },
       "The command name \"x \" ends with a blank"},
      {"line break", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddGroup("a\nb"); },
       "The group name \"a\nb\" holds a line break, which a line of the file cannot hold"},
      {"empty", &file, TEditRefusal::InvalidName, [](auto& e) { e.AddCommand("Sales", ""); },
       "The command name is empty"},
      {"command section of another pair", &withSa, TEditRefusal::SectionCollision,
       [](auto& e) { e.AddCommand("Sa", "lesOpen"); },
       "Group \"Sa\" with command \"lesOpen\" would use the section [SalesOpen], which the file already uses"},
      {"group named like a command section", &file, TEditRefusal::SectionCollision,
       [](auto& e) { e.AddGroup("SalesOpen"); }, nullptr},
      {"command section of a fixed name", &withSa, TEditRefusal::SectionCollision,
       [](auto& e) { e.AddCommand("Sa", "les"); }, nullptr},  // Sa + les is the group section Sales
      {"renamed group whose command section is another group", &withShop, TEditRefusal::SectionCollision,
       [](auto& e) { e.RenameGroup("Sales", "Shop"); },
       "Group \"Shop\" with command \"Open\" would use the section [ShopOpen], which the file already uses"},
      {"no such group", &file, TEditRefusal::NotFound, [](auto& e) { e.RemoveGroup("Nothing"); },
       "There is no group \"Nothing\""},
      {"no such command", &file, TEditRefusal::NotFound, [](auto& e) { e.RemoveCommand("Sales", "Nothing"); },
       "There is no command \"Nothing\" in group \"Sales\""},
  };
  // Refusal checks the reason and the unchanged bytes for every case; the message text is compared
  // only where the table gives one.
  for (const Case& c : cases) {
    const std::string message = Refusal(*c.content, c.reason, c.operation);
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
}

// The fixed names are reserved only as group names. As commands they are ordinary keys and get
// ordinary sections.
TEST_F(FileEditTest, FixedNamesAreGroupNamesOnly) {
  // As command names they are ordinary names.
  const std::string after = After(kBase, [](auto& e) {
    e.AddCommand("Sales", "general");
    e.AddCommand("Sales", "GROUPS");
  });
  // A new command key goes after the existing ones in its group's key list.
  EXPECT_NE(after.find("[Sales]\r\nOpen=\r\nClose=\r\ngeneral=\r\nGROUPS=\r\n"), std::string::npos);
  // The command section name is the group name followed by the command name as written, with case
  // kept: "Sales" + "general".
  EXPECT_NE(after.find("[Salesgeneral]\r\nCommands=\r\nAnswers=\r\n"), std::string::npos);
}

// Sales1 and Sales2 are taken, so the copy is numbered 3. The copy's command list and sections
// follow the source's key order B, A, not alphabetical order.
TEST_F(FileEditTest, DuplicateTakesTheSmallestFreeNumberAndCopiesEveryCommandInOrder) {
  const std::string file = "[Groups]\r\nSales=\r\nSales1=\r\nSales2=\r\n[Sales]\r\nB=\r\nA=\r\n"
                           "[SalesB]\r\nCommands=\r\nAnswers=\"b\",0,0\r\nCL1=\"x y\"\r\n[SalesA]\r\nCommands=\r\n";
  WriteBytes(Path, file);
  TTerminalFileEditor editor(Path);
  const TDuplicateResult result = editor.DuplicateGroup("Sales");
  EXPECT_EQ(result.NewGroup, "Sales3");
  EXPECT_EQ(result.Commands, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(ReadBytes(Path),
            "[Groups]\r\nSales=\r\nSales1=\r\nSales2=\r\nSales3=\r\n[Sales]\r\nB=\r\nA=\r\n"
            "[SalesB]\r\nCommands=\r\nAnswers=\"b\",0,0\r\nCL1=\"x y\"\r\n[SalesA]\r\nCommands=\r\n"
            "[Sales3]\r\nB=\r\nA=\r\n"
            "[Sales3B]\r\nCommands=\r\nAnswers=\"b\",0,0\r\nCL1=\"x y\"\r\n[Sales3A]\r\nCommands=\r\n");
  // The result carries the bytes before and after the edit; these are the two arguments
  // RestoreBytes takes for an undo.
  EXPECT_EQ(result.After, ReadBytes(Path));
  EXPECT_EQ(result.Before, file);
}

TEST_F(FileEditTest, DuplicateSkipsANumberWhoseSectionsTheFileUses) {
  // Group "Sales" with command "1" owns the section "Sales1": the copy is "Sales2".
  WriteBytes(Path, "[Groups]\r\nSales=\r\n[Sales]\r\n1=\r\n[Sales1]\r\nCommands=\r\n");
  // A number is taken when the group name is listed in Groups, and also when a section with that
  // name exists.
  EXPECT_EQ(TTerminalFileEditor(Path).DuplicateGroup("Sales").NewGroup, "Sales2");
}

TEST_F(FileEditTest, MergeAsksOnlyAboutCommandsTheTargetHasAndFollowsEachAnswer) {
  const std::string file = "[Groups]\r\nA=\r\nB=\r\n[A]\r\nX=\r\nY=\r\nZ=\r\n"
                           "[AX]\r\nCommands=\r\nAnswers=\"from A\",0,0\r\n[AY]\r\nAnswers=\"from A\",0,0\r\n"
                           "[AZ]\r\nAnswers=\"from A\",0,0\r\n"
                           "[B]\r\nx=\r\nz=\r\n[Bx]\r\nAnswers=\"B's own\",0,0\r\n[Bz]\r\nAnswers=\"B's own\",0,0\r\n";
  WriteBytes(Path, file);
  TTerminalFileEditor editor(Path);
  // X and Z of A meet B's x and z because names are compared without regard to case. They are
  // listed in A's key order.
  EXPECT_EQ(editor.ConflictingCommands("A", "B"), (std::vector<std::string>{"X", "Z"}));
  std::vector<std::string> asked;
  // The callback is called once for each conflicting command in that order. Here X is overwritten
  // and Z is skipped; Y has no match in B and is added without asking.
  const TMergeResult result = editor.MergeGroup("A", "B", [&asked](const std::string& command) {
    asked.push_back(command);
    return command == "X" ? TMergeChoice::Overwrite : TMergeChoice::Skip;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"X", "Z"}));
  EXPECT_EQ(result.Added, std::vector<std::string>{"Y"});
  EXPECT_EQ(result.Overwritten, std::vector<std::string>{"X"});
  TIniMemory copy(Path);
  EXPECT_EQ(copy.ReadSectionKeys("B"), (std::vector<std::string>{"X", "z", "Y"}));  // overwritten key renamed in place
  // Section names are looked up without regard to case too: BX is the renamed [Bx], now holding
  // A's answers, and BZ still reads [Bz], which keeps B's own.
  EXPECT_EQ(copy.ReadValue("BX", "Answers", ""), "\"from A\",0,0");
  EXPECT_EQ(copy.ReadValue("BY", "Answers", ""), "\"from A\",0,0");
  EXPECT_EQ(copy.ReadValue("BZ", "Answers", ""), "\"B's own\",0,0");
}

// Merging into itself conflicts on every command, so both of Sales's commands are asked about.
// Overwriting a command with itself leaves the bytes equal, so the merge reports no change and
// nothing is written.
TEST_F(FileEditTest, MergingAGroupIntoItselfChangesNothing) {
  WriteBytes(Path, kBase);
  int asked = 0;
  const TMergeResult result = TTerminalFileEditor(Path).MergeGroup("Sales", "Sales", [&asked](const std::string&) {
    ++asked;
    return TMergeChoice::Overwrite;
  });
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(result.Changed());
  EXPECT_EQ(ReadBytes(Path), kBase);
}

// A copy into its own group always meets its own name, so the callback is asked first about
// "Open". Its answer "close" matches Close without regard to case, so it is asked again about that
// name before the second answer is taken.
TEST_F(FileEditTest, CopyIntoItsOwnGroupAsksAndTakesEachNewName) {
  WriteBytes(Path, kBase);
  TTerminalFileEditor editor(Path);
  for (const char* name : {"Open2", "Open3", "Open4"}) {
    std::vector<std::string> asked;
    const TCopyResult result = editor.CopyCommandToGroup("Sales", "Open", "Sales", [&](const std::string& existing) {
      asked.push_back(existing);
      // The first new name offered is taken already: the ask comes again.
      return asked.size() == 1 ? TCopyChoice::Rename("close") : TCopyChoice::Rename(name);
    });
    // Each round asks the same two names; the copies already made in earlier rounds do not enter
    // the asking.
    EXPECT_EQ(asked, (std::vector<std::string>{"Open", "close"}));
    EXPECT_EQ(result.Name, name);
    EXPECT_FALSE(result.Overwritten);
  }
  TIniMemory copy(Path);
  EXPECT_EQ(copy.ReadSectionKeys("Sales"), (std::vector<std::string>{"Open", "Close", "Open2", "Open3", "Open4"}));
  // The copy keeps CL1 and Notes byte for byte, including the doubled quotes inside them.
  EXPECT_EQ(copy.ReadValue("SalesOpen4", "CL1", ""), copy.ReadValue("SalesOpen", "CL1", ""));
  EXPECT_EQ(copy.ReadValue("SalesOpen4", "Notes", ""), copy.ReadValue("SalesOpen", "Notes", ""));

  // Overwriting Open with a copy of itself is reported as an overwrite but changes no bytes.
  const TCopyResult over = editor.CopyCommandToGroup("Sales", "Open", "Sales",
                                                     [](const std::string&) { return TCopyChoice::Overwrite(); });
  EXPECT_TRUE(over.Overwritten);
  EXPECT_FALSE(over.Changed());
  // Both Cancel and a rename to an empty name end the copy as cancelled, with nothing changed.
  for (const TCopyChoice& choice : {TCopyChoice::Cancel(), TCopyChoice::Rename("")}) {
    const TCopyResult cancelled =
        editor.CopyCommandToGroup("Sales", "Open", "Sales", [&](const std::string&) { return choice; });
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_FALSE(cancelled.Changed());
  }
}

TEST_F(FileEditTest, ACopyUnderABadNewNameIsRefusedWhole) {
  // The bad rename is refused outright with InvalidName rather than asked again, and the file
  // keeps its bytes.
  Refusal(kBase, TEditRefusal::InvalidName, [](auto& e) {
    e.CopyCommandToGroup("Sales", "Open", "Sales", [](const std::string&) { return TCopyChoice::Rename("a=b"); });
  });
}

TEST_F(FileEditTest, ACopyReadsKeyNamesWithoutRegardToCase) {
  // A hand-written "commands" key is a field list too: quoting it would hide its fields.
  const std::string file = "[Groups]\r\nG=\r\n[G]\r\nA=\r\n[GA]\r\ncommands=0,\"C\",\"\",0,\"\",0,0,0,0,0,0,0\r\n";
  WriteBytes(Path, file);
  TTerminalFileEditor(Path).CopyCommandToGroup("G", "A", "G", [](const std::string&) {
    return TCopyChoice::Rename("B");
  });
  TIniMemory copy(Path);
  // The value is copied as it stands, unquoted, so it still parses as one field in the next check.
  EXPECT_EQ(copy.ReadValue("GB", "Commands", ""), "0,\"C\",\"\",0,\"\",0,0,0,0,0,0,0");
  EXPECT_EQ(ReadCommandDefinition(copy, "GB").Fields.size(), 1u);
}

TEST_F(FileEditTest, ACopyKeepsValuesLongerThanTheReaderTakes) {
  // A quoted list of 9000 characters. The test name says this is longer than the reader takes, and
  // the rename must still move it whole.
  const std::string longList = "\"" + std::string(9000, 'x') + "\"";
  const std::string file = "[Groups]\r\nG=\r\n[G]\r\nA=\r\n[GA]\r\nCL1=" + longList + "\r\n";
  WriteBytes(Path, file);
  TTerminalFileEditor(Path).RenameCommand("G", "A", "B");
  EXPECT_EQ(TIniMemory(Path).ReadValue("GB", "CL1", ""), longList);
}

// ---- field lists ----


TEST_F(FileEditTest, AddingCommandFieldsWritesListsNotesAndTheRecord) {
  // Starts from a command with both lists empty.
  const std::string file = "[Groups]\r\nG=\r\n[G]\r\nC=\r\n[GC]\r\nCommands=\r\nAnswers=\r\n";
  EXPECT_EQ(After(file,
                  [](auto& e) {
                    // Field 1 sets mode 1, maximum length 12 and Required. Its items and notes are
                    // written to CL1 and Notes; the item holding a blank is quoted inside the
                    // list.
                    TCommandField first = Field("&Amount", kTextCurrency);
                    first.Mode = 1;
                    first.MaxLength = 12;
                    first.Required = true;
                    e.AddCommandField("GC", Entry(first, {"one", "two words"}, {"a note"}));
                    // Field 2 takes field 1's mode; its notes are not field 1's to keep.
                    e.AddCommandField("GC", Entry(Field("Say \"hi\""), {}, {"ignored"}));
                  }),
            "[Groups]\r\nG=\r\n[G]\r\nC=\r\n[GC]\r\n"
            "Commands=1,\"&Amount\",\"\",2,\"\",0,12,1,0,0,0,0,1,\"Say \"\"hi\"\"\",\"\",0,\"\",0,0,0,0,0,0,0\r\n"
            "Answers=\r\nCL1=\"one,\"two words\"\"\r\nNotes=\"\"a note\"\"\r\n");
  // The quote in the caption reads back whole in the terminal window.
  const TCommandDefinition definition = ReadCommandDefinition(TIniMemory(Path), "GC");
  // The record reads back as two fields, with the doubled quotes undone.
  ASSERT_EQ(definition.Fields.size(), 2u);
  EXPECT_EQ(definition.Fields[1].Caption, "Say \"hi\"");
  EXPECT_EQ(definition.Fields[1].Mode, 1);
  EXPECT_EQ(ReadItemList(TIniMemory(Path), "GC", 1), (std::vector<std::string>{"one", "two words"}));
}

// The record holds three fields A, B and C. Per field, CL keys are numbered from 1.
TEST_F(FileEditTest, RemovingACommandFieldMovesTheLaterListsAndDropsTheNotes) {
  const std::string three = "0,\"A\",\"\",0,\"\",1,0,0,0,0,0,0,0,\"B\",\"\",0,\"\",0,0,0,0,0,0,0,"
                            "0,\"C\",\"\",0,\"\",1,0,0,0,0,0,0";
  struct Case {
    const char* what;
    std::string lists;  // the "CL" keys before
    int removed;
    std::string expected;  // the section after
  };
  // Removing a field deletes its own CL key and moves every later list down one number (CL3
  // becomes CL2), and the Notes key goes in each case. Keys of earlier fields are kept.
  const Case cases[] = {
      {"only field 1 had a list", "CL1=\"a\"\r\nNotes=\"n\"\r\n", 1,
       "Commands=0,\"B\",\"\",0,\"\",0,0,0,0,0,0,0,0,\"C\",\"\",0,\"\",1,0,0,0,0,0,0\r\n"},
      {"only field 3 had a list", "CL3=\"c\"\r\nNotes=\"n\"\r\n", 1,
       "Commands=0,\"B\",\"\",0,\"\",0,0,0,0,0,0,0,0,\"C\",\"\",0,\"\",1,0,0,0,0,0,0\r\nCL2=\"c\"\r\n"},
      {"the last field", "CL1=\"a\"\r\nCL3=\"c\"\r\n", 3,
       "Commands=0,\"A\",\"\",0,\"\",1,0,0,0,0,0,0,0,\"B\",\"\",0,\"\",0,0,0,0,0,0,0\r\nCL1=\"a\"\r\n"},
  };
  for (const Case& c : cases) {
    // Each case puts its CL and Notes keys after the same three-field record.
    const std::string file = "[GC]\r\nCommands=" + three + "\r\n" + c.lists;
    EXPECT_EQ(After(file, [&](auto& e) { e.RemoveCommandField("GC", c.removed); }), "[GC]\r\n" + c.expected)
        << c.what;
  }
  // Removing the only field leaves an empty Commands value and no Notes key.
  EXPECT_EQ(After("[GC]\r\nCommands=0,\"A\",\"\",0,\"\",0,0,0,0,0,0,0\r\nNotes=\"n\"\r\n",
                  [](auto& e) { e.RemoveCommandField("GC", 1); }),
            "[GC]\r\nCommands=\r\n");
}

TEST_F(FileEditTest, ModifyingAFieldRewritesItsListAndFieldOnesNotes) {
  const std::string file = "[GC]\r\nCommands=0,\"A\",\"\",0,\"\",1,0,0,0,0,0,0,0,\"B\",\"\",0,\"\",1,0,0,0,0,0,0\r\n"
                           "CL1=\"a\"\r\nCL2=\"b\"\r\nNotes=\"n\"\r\n";
  // Field 2 cannot change the mode; an empty list deletes its key.
  TCommandField second = Field("B2");
  // Mode 1 is asked for field 2, but the expected record writes field 2 with mode 0: only field 1
  // sets the mode. Field 2's notes are ignored, and its empty item list deletes CL2.
  second.Mode = 1;
  EXPECT_EQ(After(file, [&](auto& e) { e.ModifyCommandField("GC", 2, Entry(second, {}, {"ignored"})); }),
            "[GC]\r\nCommands=0,\"A\",\"\",0,\"\",1,0,0,0,0,0,0,0,\"B2\",\"\",0,\"\",0,0,0,0,0,0,0\r\n"
            "CL1=\"a\"\r\nNotes=\"n\"\r\n");
  // Field 1 writes its notes, two quotes when there are none.
  EXPECT_EQ(After(file, [](auto& e) { e.ModifyCommandField("GC", 1, Entry(Field("A1"), {"x"}, {})); }),
            "[GC]\r\nCommands=0,\"A1\",\"\",0,\"\",0,0,0,0,0,0,0,0,\"B\",\"\",0,\"\",1,0,0,0,0,0,0\r\n"
            "CL1=\"x\"\r\nCL2=\"b\"\r\nNotes=\"\"\r\n");
}

TEST_F(FileEditTest, TheEditorReadsTheListsAsItsGridsShowThem) {
  // The record holds non-numeric items and values the grids cannot show; Answers has a last triple
  // with one item missing.
  WriteBytes(Path, "[GC]\r\nCommands=5,\"A\",\"h\",12,\"d\",7,abc,2,1,x,3,1,0,\"B\"\r\n"
                   "Answers=\"P\",2,4,\"Q\",3,4,\"R\",1\r\n");
  TTerminalFileEditor editor(Path);
  const std::vector<TCommandField> fields = editor.ReadCommandFields("GC");
  ASSERT_EQ(fields.size(), 1u);  // the 13th and 14th items are no field
  // The reader reshapes each item to what the field grid can show, rather than taking it as
  // written.
  EXPECT_EQ(fields[0], (TCommandField{1, "A", "h", 0, "d", 0, 0, false, true, 0, 3, true}));
  // The third answer triple is incomplete and dropped. Q keeps its caption and type but its
  // decimals read as 0, while P keeps its 4.
  EXPECT_EQ(editor.ReadAnswerFields("GC"), (std::vector<TAnswerField>{{"P", 2, 4}, {"Q", 3, 0}}));
}

TEST_F(FileEditTest, AnswerDecimalsAreKeptForCurrencyOnly) {
  EXPECT_EQ(After("[GC]\r\nAnswers=\r\n",
                  [](auto& e) {
                    // The comma in the caption stays inside the quotes, so it does not split the
                    // triple.
                    e.AddAnswerField("GC", {"Total, gross", kTextCurrency, 2});
                    e.AddAnswerField("GC", {"Name", kTextAlphaNumeric, 5});
                    // The modified answer is no longer currency, so its decimals 3 are written as
                    // 0. The third answer is added and then removed by position, leaving two.
                    e.ModifyAnswerField("GC", 2, {"Code", kTextHexa, 3});
                    e.AddAnswerField("GC", {"Gone", kTextAlpha, 0});
                    e.RemoveAnswerField("GC", 3);
                  }),
            "[GC]\r\nAnswers=\"Total, gross\",2,2,\"Code\",5,0\r\n");
}

TEST_F(FileEditTest, RefusedFieldChangesLeaveTheFileAsItWas) {
  std::string seventy;
  // Seventy complete field records, so the file is already at the number of fields that
  // TooManyFields allows.
  for (int i = 0; i < 70; ++i) seventy += std::string(i ? "," : "") + "0,\"F\",\"\",0,\"\",0,0,0,0,0,0,0";
  const std::string full = "[GC]\r\nCommands=" + seventy + "\r\nAnswers=\r\n";
  const std::string empty = "[GC]\r\nCommands=\r\nAnswers=\r\n";
  // A record whose caption is already 8200 characters, so even a removal that would shorten it is
  // refused before anything is written.
  const std::string tooLong = "[GC]\r\nCommands=0,\"" + std::string(8200, 'x') + "\",\"\",0,\"\",0,0,0,0,0,0,0\r\n";
  struct Case {
    const char* what;
    const std::string* content;
    TEditRefusal reason;
    std::function<void(TTerminalFileEditor&)> operation;
  };
  const Case cases[] = {
      {"71st field", &full, TEditRefusal::TooManyFields, [](auto& e) { e.AddCommandField("GC", Entry(Field("X"))); }},
      {"caption with a line break", &empty, TEditRefusal::InvalidValue,
       [](auto& e) { e.AddCommandField("GC", Entry(Field("a\r\nb"))); }},
      {"item with a line break", &empty, TEditRefusal::InvalidValue,
       [](auto& e) { e.AddCommandField("GC", Entry(Field("A"), {"a\nb"})); }},
      {"list longer than its reader", &empty, TEditRefusal::ValueTooLong,
       [](auto& e) { e.AddCommandField("GC", Entry(Field("A"), {std::string(2048, 'i')})); }},
      {"notes longer than their reader", &empty, TEditRefusal::ValueTooLong,
       [](auto& e) { e.AddCommandField("GC", Entry(Field("A"), {}, {std::string(1500, 'n'), std::string(600, 'n')})); }},
      {"record longer than its reader", &empty, TEditRefusal::ValueTooLong,
       [](auto& e) { e.AddCommandField("GC", Entry(Field(std::string(8200, 'c')))); }},
      {"stored record already too long to edit", &tooLong, TEditRefusal::ValueTooLong,
       [](auto& e) { e.RemoveCommandField("GC", 1); }},
      {"no such field", &empty, TEditRefusal::NotFound, [](auto& e) { e.RemoveCommandField("GC", 1); }},
      {"no such answer", &empty, TEditRefusal::NotFound, [](auto& e) { e.ModifyAnswerField("GC", 2, {}); }},
      {"text type out of range", &empty, TEditRefusal::InvalidValue,
       [](auto& e) { e.AddCommandField("GC", Entry(Field("A", 10))); }},
  };
  for (const Case& c : cases) Refusal(*c.content, c.reason, c.operation);

  std::string seventyAnswers;
  for (int i = 0; i < 70; ++i) seventyAnswers += std::string(i ? "," : "") + "\"A\",0,0";
  // The answer list has the same 70-field limit, with this message pinned.
  EXPECT_EQ(Refusal("[GC]\r\nAnswers=" + seventyAnswers + "\r\n", TEditRefusal::TooManyFields,
                    [](auto& e) { e.AddAnswerField("GC", {"B", 0, 0}); }),
            "Maximum number of dynamic controls reached!!!");
}

TEST_F(FileEditTest, AListOfExactlyTheReadersLimitIsWritten) {
  // One item of 2047 characters, one less than the item refused in the table above.
  const std::string item(2047, 'i');
  After("[GC]\r\nCommands=\r\n", [&](auto& e) { e.AddCommandField("GC", Entry(Field("A"), {item})); });
  // The list reads back whole through the editor's own reader.
  EXPECT_EQ(TTerminalFileEditor(Path).ReadItemList("GC", 1), std::vector<std::string>{item});
}

// ---- the type rule of the record dialog ----

TEST(CommandFieldBoxesTest, FollowTheTextTypeAndTheControlType) {
  // Each case gives the text type, the control type and the opening flag, then the type and limits
  // CommandFieldBoxes gives back and which dialog boxes it turns on.
  struct Case {
    int textType, controlType;
    bool opening;
    int expectedType, defaultLimit, maxLength;
    bool textTypeOn, defaultOn, itemsOn, maxOn, minOn, decimalsOn;
  };
  // Date and time controls force the text type to date or time, set maximum length 10 and turn
  // every box off. Drop-down controls turn default text off and items on. Boolean and time texts
  // fix the default limit and maximum length (1 and 10) and turn the length boxes off. The opening
  // flag turns the minimum-length box on for hexa and binary.
  const Case cases[] = {
      {kTextAlphaNumeric, kControlSimple, false, kTextAlphaNumeric, 0, 0, true, true, false, true, false, false},
      {kTextCurrency, kControlSimple, false, kTextCurrency, 0, 0, true, true, false, true, true, true},
      {kTextDecimal, kControlDropDown, false, kTextDecimal, 0, 0, true, false, true, true, true, false},
      {kTextHexa, kControlSimple, false, kTextHexa, 0, 0, true, true, false, true, true, false},
      {kTextHexa, kControlDropDownList, false, kTextHexa, 0, 0, true, false, true, true, false, false},
      {kTextHexa, kControlDropDownList, true, kTextHexa, 0, 0, true, false, true, true, true, false},
      {kTextBinary, kControlSimple, false, kTextBinary, 0, 0, true, true, false, true, false, false},
      {kTextBinary, kControlSimple, true, kTextBinary, 0, 0, true, true, false, true, true, false},
      {kTextBoolean, kControlSimple, false, kTextBoolean, 1, 1, true, true, false, false, false, false},
      {kTextTime, kControlSimple, false, kTextTime, 10, 10, true, true, false, false, false, false},
      {kTextAlphaNumeric, kControlDate, false, kTextDate, 0, 10, false, false, false, false, false, false},
      {kTextCurrency, kControlTime, false, kTextTime, 0, 10, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const TFieldBoxes boxes = CommandFieldBoxes(c.textType, c.controlType, c.opening);
    SCOPED_TRACE(::testing::Message() << "type " << c.textType << " control " << c.controlType << " opening "
                                      << c.opening);
    EXPECT_EQ(boxes.TextType, c.expectedType);
    EXPECT_EQ(boxes.DefaultTextMaxLength, c.defaultLimit);
    EXPECT_EQ(boxes.MaxLength, c.maxLength);
    EXPECT_EQ(boxes.TextTypeEnabled, c.textTypeOn);
    EXPECT_EQ(boxes.DefaultTextEnabled, c.defaultOn);
    EXPECT_EQ(boxes.ItemsEnabled, c.itemsOn);
    EXPECT_EQ(boxes.MaxLengthEnabled, c.maxOn);
    EXPECT_EQ(boxes.MinLengthEnabled, c.minOn);
    EXPECT_EQ(boxes.DecimalsEnabled, c.decimalsOn);
  }
  // The default-text filter follows the text type: the boolean type gets ftdBool, and date falls
  // back to ftdAlphaNumeric.
  EXPECT_EQ(CommandFieldBoxes(kTextBoolean, kControlSimple, false).DefaultTextFilter, ftdBool);
  EXPECT_EQ(CommandFieldBoxes(kTextDate, kControlSimple, false).DefaultTextFilter, ftdAlphaNumeric);
}

// ---- undo and refused writes ----

TEST_F(FileEditTest, RestorePutsTheEarlierBytesBackOnlyWhileTheFileHoldsWhatTheEditWrote) {
  WriteBytes(Path, kBase);
  TTerminalFileEditor editor(Path);
  // AddGroup returns the bytes before and after the edit. RestoreBytes takes the bytes the file
  // should hold now, then the bytes to put back.
  const TEditResult added = editor.AddGroup("Fiscal");
  editor.RestoreBytes(added.After, added.Before);
  EXPECT_EQ(ReadBytes(Path), kBase);

  const TEditResult again = editor.AddGroup("Fiscal");
  // The file no longer holds what the edit wrote, so the undo must refuse with FileChanged and
  // leave the outside change in place.
  WriteBytes(Path, again.After + "[Other]\r\n");  // someone else changed the file
  try {
    editor.RestoreBytes(again.After, again.Before);
    ADD_FAILURE() << "not refused";
  } catch (const TEditRefused& refused) {
    EXPECT_EQ(refused.Reason(), TEditRefusal::FileChanged);
    EXPECT_EQ(std::string(refused.what()),
              "Cannot undo: " + Path + " has been changed by something else since the last edit");
  }
  EXPECT_EQ(ReadBytes(Path), again.After + "[Other]\r\n");
}

TEST(FileEditRefusedWriteTest, AWriteTheFileSystemRefusesLeavesTheFileAsItWas) {
  // The file is seeded as kBase on a read-only mount.
  testing::TReadOnlyFolder folder({{"edit.qvl", kBase}});
  // Where such a mount cannot be made, the test is skipped instead of failed.
  if (!folder.Available()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  const std::string path = folder.File("edit.qvl");
  TTerminalFileEditor editor(path);
  // Each operation would change the bytes, so each one reaches the write. The failure comes as
  // TIniError carrying the system's message, not as an edit refusal.
  const std::vector<std::function<void()>> operations = {
      [&] { editor.RenameGroup("Sales", "Shop"); },
      [&] { editor.RemoveCommand("Sales", "Open"); },
      [&] { editor.DuplicateGroup("Sales"); },
      [&] { editor.AddCommandField("SalesOpen", Entry(Field("X"))); },
      [&] { editor.RestoreBytes(kBase, "[Groups]\r\n"); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "not refused";
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + path + ": Read-only file system");
    }
    // The file is checked after each attempt, so a partial write by any one operation is caught.
    EXPECT_EQ(ReadBytes(path), kBase);
  }
  // Nothing to change is no write: not refused.
  EXPECT_FALSE(editor.MergeGroup("Sales", "Sales", [](const std::string&) { return TMergeChoice::Skip; }).Changed());
}

}  // namespace
}  // namespace quorvel::model

namespace quorvel::model {
namespace {

// Each case opens the file its own way: through the editor, through the return-code and
// fixed-answer tables, or straight through ChangeDocument on a file device.
TEST_F(FileEditTest, EveryKindOfEditKeepsAByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> edit;
  };
  // The cases cover group and command edits, field edits, the return-code and fixed-answer tables,
  // the General values, and erasing a section through the document layer.
  const Case cases[] = {
      {"add group", [](const std::string& p) { TTerminalFileEditor(p).AddGroup("Fiscal"); }},
      {"rename group", [](const std::string& p) { TTerminalFileEditor(p).RenameGroup("Sales", "Shop"); }},
      {"remove group", [](const std::string& p) { TTerminalFileEditor(p).RemoveGroup("Sales"); }},
      {"add command", [](const std::string& p) { TTerminalFileEditor(p).AddCommand("Reports", "Y"); }},
      {"duplicate group", [](const std::string& p) { TTerminalFileEditor(p).DuplicateGroup("Sales"); }},
      {"add field", [](const std::string& p) { TTerminalFileEditor(p).AddCommandField("SalesOpen", Entry(Field("B"))); }},
      {"remove field", [](const std::string& p) { TTerminalFileEditor(p).RemoveAnswerField("SalesOpen", 1); }},
      {"return code", [](const std::string& p) { TReturnCodeTable(p).Add("7", "Paper out"); }},
      {"fixed answer",
       [](const std::string& p) {
         TFixedAnswerSection(p, "FiscalAnswer").Add(MakeFixedAnswerRow("1", "1", "1", "On", clRed));
       }},
      {"general", [](const std::string& p) { TTerminalFileEditor(p).WriteGeneral({1, 2, 3}); }},
      {"erase section",
       [](const std::string& p) {
         TFileDevice device(p);
         // ChangeDocument hands the lambda the parsed document of the device and writes the result
         // back. Erasing General changes the first section after the mark, which puts the mark's
         // handling before the first section to the test.
         ChangeDocument(device, [](TIniDocument& d) { d.EraseSection("General"); });
       }},
  };
  for (const Case& c : cases) {
    // Every case starts from the same bytes: the three-byte mark followed by kBase.
    WriteBytes(Path, mark + kBase);
    c.edit(Path);
    const std::string after = ReadBytes(Path);
    // The mark must still come first and be followed at once by a section header.
    EXPECT_TRUE(after.starts_with(mark + "[")) << c.what;
    // The bytes must also differ from the start, so a case that wrote nothing cannot pass by
    // keeping the mark.
    EXPECT_NE(after, mark + kBase) << c.what;
  }
}

}  // namespace
}  // namespace quorvel::model
