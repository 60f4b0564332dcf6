// SPDX-License-Identifier: MIT
// The document that every change composes in memory: each case states the file
// before, the edits, and the exact bytes after.
#include "model/inidocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/extinifile.h"

namespace quorvel::model {
namespace {

// Files as people and other programs leave them: other line endings, a last line
// without one, comments and blank lines inside sections, keys before the first
// section, blanks around names, a section that occurs twice.
const std::vector<std::string> kStartingFiles = {
    "",
    "[Groups]",
    "[Groups]\r\nSales=",
    ";comment\r\nstray=1\r\n[General]\r\nProtocol=0\r\n\r\n[Groups]\r\nSales=\r\n; trailing comment\r\n\r\n",
    "[Sales]\nOpen=\nClose=\n[SalesOpen]\nCommands=0\nCL1=\"a\"\n",
    "[sales]\rOpen=\r[SALESOPEN]\rcommands = 1 \r",
    "  [ Groups ]  \r\n Sales = \r\nnot a key\r\n[Groups]\r\nTwice=\r\n[Tail]\r\nK=v",
    "[A]\r\n[B]\r\nx=1\r\n[A]\r\ny=2\r\n",
    "\xEF\xBB\xBF[General]\r\nProtocol=1\r\n",
};

// Each case builds a document from `before`, runs one edit closure on it and compares Bytes() with
// `after` as whole strings. Any change to a line ending, a blank line, the case of a name or where
// a new line lands therefore shows as a byte difference. The `what` text is streamed into the
// failure so the broken case is named.
TEST(IniDocumentTest, EditsLeaveExactlyTheseBytes) {
  using TEdit = std::function<void(TIniDocument&)>;
  // One scenario: a short label, the starting bytes, the edit to run and the bytes expected
  // afterwards.
  struct Case {
    const char* what;
    std::string before;
    TEdit edit;
    std::string after;
  };
  // New lines written here end in CR LF, as "[A]\r\nX=1" gaining "\r\nY=2\r\n" shows. A replaced
  // key keeps the ending its old line had: "K=old\r" becomes "k=new\r".
  const std::vector<Case> cases = {
      {"a key is replaced in place; its line ending and every other byte stay",
       ";head\n[A]\r\nX=1\nK=old\rY=2\r\n\r\n; tail\n[B]\r\nK=b\r\n",
       [](TIniDocument& d) { d.WriteKey("a", "k", "new"); },
       ";head\n[A]\r\nX=1\nk=new\rY=2\r\n\r\n; tail\n[B]\r\nK=b\r\n"},
      {"a new key goes after the last key, before blank and comment lines",
       "[A]\r\nX=1\r\nY=2\r\n\r\n; about B\r\n[B]\r\nZ=3\r\n", [](TIniDocument& d) { d.WriteKey("A", "New", "v"); },
       "[A]\r\nX=1\r\nY=2\r\nNew=v\r\n\r\n; about B\r\n[B]\r\nZ=3\r\n"},
      {"a section without keys gets its first key right after the header", "[Groups]\r\n\r\n\r\n[C]\n",
       [](TIniDocument& d) { d.WriteKey("Groups", "Sales", ""); }, "[Groups]\r\nSales=\r\n\r\n\r\n[C]\n"},
      {"the last line without a line ending gets one", "[A]\r\nX=1",
       [](TIniDocument& d) { d.WriteKey("A", "Y", "2"); }, "[A]\r\nX=1\r\nY=2\r\n"},
      {"a header alone at the end", "[A]", [](TIniDocument& d) { d.WriteKey("A", "Y", "2"); }, "[A]\r\nY=2\r\n"},
      {"a new section goes after the last line", "[A]\r\nX=1\r\n\r\n; end\r\n",
       [](TIniDocument& d) { d.WriteKey("B", "K", "v"); }, "[A]\r\nX=1\r\n\r\n; end\r\n[B]\r\nK=v\r\n"},
      {"a new section after a last line without an ending", "; no newline",
       [](TIniDocument& d) { d.WriteKey("B", "K", "v"); }, "; no newline\r\n[B]\r\nK=v\r\n"},
      {"keys before the first section are no keys", "K=1\r\n", [](TIniDocument& d) { d.WriteKey("S", "K", "2"); },
       "K=1\r\n[S]\r\nK=2\r\n"},
      {"names compare without regard to case, the new spelling is written", "[sales]\rOpen=\r",
       [](TIniDocument& d) { d.WriteKey("SALES", "OPEN", "1"); }, "[sales]\rOPEN=1\r"},
      {"blanks around the names in the file", "  [ Groups ]  \r\n Sales = x\r\n",
       [](TIniDocument& d) { d.WriteKey("Groups", "Sales", "y"); }, "  [ Groups ]  \r\nSales=y\r\n"},
      {"a section twice: writes and deletions go to the first", "[A]\r\nx=1\r\n[B]\r\n[A]\r\nx=2\r\ny=3\r\n",
       [](TIniDocument& d) {
         // The write comes first. The first [A] has only x=1, so y=4 is appended after it, giving
         // "[A]\r\nx=1\r\ny=4\r\n". Deleting x then leaves "[A]\r\ny=4\r\n". The second [A], with
         // x=2 and y=3, is never touched.
         d.WriteKey("A", "y", "4");
         d.DeleteKey("A", "x");
       },
       "[A]\r\ny=4\r\n[B]\r\n[A]\r\nx=2\r\ny=3\r\n"},
      {"deleting removes only that line", "[A]\r\nX=1\nK=2\r\n;c\r\n[B]\r\nK=3\r\n",
       [](TIniDocument& d) { d.DeleteKey("a", "K"); }, "[A]\r\nX=1\n;c\r\n[B]\r\nK=3\r\n"},
      {"deleting what is not there changes nothing", "[A]\r\nK=1",
       [](TIniDocument& d) {
         // Two different misses: an absent key in an existing section, and an absent section. The
         // last line has no ending and must keep none, so a no-op edit does not normalise the
         // file.
         d.DeleteKey("A", "Missing");
         d.DeleteKey("Missing", "K");
       },
       "[A]\r\nK=1"},
      {"erasing takes the header, its lines, and every section of the name",
       ";top\r\n[A]\r\nX=1\r\n\r\n[B]\r\nK=3\r\n; b comment\r\n\r\n[C]\r\nY=4\r\n[b]\r\nZ=5\r\n",
       [](TIniDocument& d) { d.EraseSection("b"); }, ";top\r\n[A]\r\nX=1\r\n\r\n[C]\r\nY=4\r\n"},
      {"a byte-order mark stays in front", "\xEF\xBB\xBF[General]\r\nProtocol=1\r\n[B]\r\n",
       [](TIniDocument& d) {
         // [B] ends the file, so erasing it leaves the rewritten Protocol line last, with its CR
         // LF. The mark stays in front of the first header.
         d.WriteKey("General", "Protocol", "0");
         d.EraseSection("B");
       },
       "\xEF\xBB\xBF[General]\r\nProtocol=0\r\n"},
      {"only a mark at the very start is one", "[A]\r\n\xEF\xBB\xBFX=1\r\n",
       [](TIniDocument& d) { d.WriteKey("A", "X", "2"); }, "[A]\r\n\xEF\xBB\xBFX=1\r\nX=2\r\n"},
      {"a sequence: rename a group's section the long way",
       "[Groups]\r\nSales=\r\n[Sales]\r\nOpen=\r\n[SalesOpen]\r\nCommands=0\r\n",
       [](TIniDocument& d) {
         // The new sections are appended at the end before the old ones are erased, so [Shop] and
         // [ShopOpen] take the last places in the file.
         d.WriteKey("Shop", "Open", "");
         d.WriteKey("ShopOpen", "Commands", "0");
         d.EraseSection("SalesOpen");
         d.EraseSection("Sales");
         // With Sales deleted, [Groups] holds no keys, so the following write lands right after
         // its header.
         d.DeleteKey("Groups", "Sales");
         d.WriteKey("Groups", "Shop", "");
       },
       "[Groups]\r\nShop=\r\n[Shop]\r\nOpen=\r\n[ShopOpen]\r\nCommands=0\r\n"},
  };
  // A fresh document per case, so one case's edits cannot leak into the next.
  for (const Case& c : cases) {
    TIniDocument document(c.before);
    c.edit(document);
    EXPECT_EQ(document.Bytes(), c.after) << c.what;
  }
}

// Reads see only the first section of a name, and names and values come back trimmed of
// surrounding blanks.
TEST(IniDocumentTest, ReadsFindTheFirstSectionOfTheNameAndTrimmedNames) {
  // K sits before any header, a comment lies inside [Groups], Alpha and its value have blanks
  // around them, and a second [groups] holds Late.
  TIniDocument document("K=0\r\n[Groups]\r\nZeta=\r\n; note\r\n  Alpha = \"x\" \r\n[groups]\r\nLate=\r\n");
  // Keys come in file order, with the comment skipped and nothing from the second [groups].
  EXPECT_EQ(document.SectionKeys("GROUPS"), (std::vector<std::string>{"Zeta", "Alpha"}));
  // Lines are rebuilt as trimmed name, "=", trimmed value; the quotes stay in this form.
  EXPECT_EQ(document.SectionLines("groups"), (std::vector<std::string>{"Zeta=", "Alpha=\"x\""}));
  // The quotes are removed, and the last argument caps the length: with 2047 the whole "x"
  // returns, with 0 an empty string returns rather than the default.
  EXPECT_EQ(document.ReadValue("Groups", "alpha", "none", 2047), "x");
  EXPECT_EQ(document.ReadValue("Groups", "alpha", "none", 0), "");
  // The raw value is the stored text after trimming, quotes included.
  EXPECT_EQ(document.FindRawValue("Groups", "Alpha"), std::optional<std::string_view>("\"x\""));
  // Late exists only in the second section of the name, so the default comes back.
  EXPECT_EQ(document.ReadValue("Groups", "Late", "none", 2047), "none");
  // A key before the first header belongs to no section.
  EXPECT_FALSE(document.ValueExists("Groups", "K"));
  EXPECT_TRUE(document.SectionExists("groups"));
  EXPECT_FALSE(document.SectionExists("Missing"));
}

// Every starting file survives construction and Bytes() unchanged, including the BOM, CR-only
// endings, the repeated section and the missing final ending.
TEST(IniDocumentTest, UntouchedFilesComeBackByteForByte) {
  for (const std::string& start : kStartingFiles) EXPECT_EQ(TIniDocument(start).Bytes(), start);
}

// ReplaceSection swaps the body of the first section of the name for the given keys, in the given
// order, at the section's place.
TEST(IniDocumentTest, AReplacedSectionKeepsItsPlace) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::pair<std::string, std::string>> keys;
    std::string after;
  };
  // In "header spelling and comment kept", "; codes" sits among the keys and goes, while ";end"
  // after the last key stays. The header "[rc] \n" keeps its blank and LF; the new key line ends
  // in CR LF.
  const std::vector<Case> cases = {
      {"in the middle, blank line after it kept", "[A]\r\nx=1\r\n[RC]\r\nRC1=a\r\nRC2=b\r\n\r\n[B]\r\ny=2\r\n",
       {{"RC1", "a"}, {"RC3", "c"}}, "[A]\r\nx=1\r\n[RC]\r\nRC1=a\r\nRC3=c\r\n\r\n[B]\r\ny=2\r\n"},
      {"header spelling and comment kept", "[rc] \n; codes\nRC1=a\n;end\n[B]\ny=2\n", {{"RC1", "z"}},
       "[rc] \nRC1=z\r\n;end\n[B]\ny=2\n"},
      {"a second section of the name goes", "[RC]\r\nRC1=a\r\n[B]\r\n[RC]\r\nRC2=b\r\n", {{"RC5", "e"}},
       "[RC]\r\nRC5=e\r\n[B]\r\n"},
      {"last section without a line end", "[A]\r\n[RC]\r\nRC1=a", {{"RC1", "b"}}, "[A]\r\n[RC]\r\nRC1=b\r\n"},
      {"a header alone at the end", "[A]\r\n[RC]", {{"RC1", "b"}}, "[A]\r\n[RC]\r\nRC1=b\r\n"},
      {"a new section goes to the end", "[A]\r\nx=1", {{"RC1", "b"}}, "[A]\r\nx=1\r\n[RC]\r\nRC1=b\r\n"},
      {"no keys: the section goes", "[A]\r\n[RC]\r\nRC1=a\r\n[B]\r\n", {}, "[A]\r\n[B]\r\n"},
  };
  // Each case replaces the section named RC in a fresh document.
  for (const Case& c : cases) {
    TIniDocument document(c.before);
    document.ReplaceSection("RC", c.keys);
    EXPECT_EQ(document.Bytes(), c.after) << c.name;
  }
}

// A name or value that cannot sit on one line is rejected with TIniError and an exact message, and
// the bytes stay as they were.
TEST(IniDocumentTest, NamesAndValuesALineCannotHoldAreRefusedAndChangeNothing) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* message;
  };
  // Keys are rejected when they are empty, contain "=" or a line break, start with ";", "[" or a
  // blank. Sections are rejected when empty, when holding a line break with a header after it, or
  // when starting with a blank. Values are rejected for CR LF or a lone LF.
  const Case cases[] = {
      {"A", "K", "two\r\nlines", "The value of key \"K\" holds a line break"},
      {"A", "K", "lf\nonly", "The value of key \"K\" holds a line break"},
      {"A", "K=", "v", "Invalid key name \"K=\""},
      {"A", "", "v", "Invalid key name \"\""},
      {"A", ";K", "v", "Invalid key name \";K\""},
      {"A", "[K]", "v", "Invalid key name \"[K]\""},
      {"A", " K", "v", "Invalid key name \" K\""},
      {"A", "K\n", "v", "Invalid key name \"K\n\""},
      {"", "K", "v", "Invalid section name \"\""},
      {"A\r\n[T]", "K", "v", "Invalid section name \"A\r\n[T]\""},
      {" A", "K", "v", "Invalid section name \" A\""},
  };
  // One shared start; each case builds its own document from it.
  const std::string before = "[A]\r\nK=1\r\n";
  for (const Case& c : cases) {
    TIniDocument document(before);
    try {
      document.WriteKey(c.section, c.key, c.value);
      // ADD_FAILURE records the error without leaving the test, so the ReplaceSection check below
      // still runs for this case.
      ADD_FAILURE() << "written: " << c.message;
    } catch (const TIniError& error) {
      // The whole message is compared, so the quoting of the rejected name matters.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // A whole section is refused before any of it is written.
    EXPECT_THROW(document.ReplaceSection(c.section, {{"Good", "1"}, {c.key, c.value}}), TIniError) << c.message;
    // Checked once after both rejected calls, so it covers the single-key write and the
    // whole-section write together.
    EXPECT_EQ(document.Bytes(), before) << c.message;
  }
}

}  // namespace
}  // namespace quorvel::model
