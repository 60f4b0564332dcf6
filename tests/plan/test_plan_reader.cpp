// SPDX-License-Identifier: MIT
// The plan reader: what a good plan reads as, and the exact place and words of each
// problem of a bad one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/tempfolder.h"
#include "plan/planreader.h"

namespace {

namespace fs = std::filesystem;
using quorvel::plan::ProblemLine;
using quorvel::plan::ReadPlanFile;
using quorvel::plan::ReadPlanText;
using quorvel::plan::TCheckKind;
using quorvel::plan::TErrorKind;
using quorvel::plan::TPlan;
using quorvel::plan::TProblem;
using quorvel::plan::EndlessStepProblems;

// Every text is read as "p.yaml", so each problem line starts "p.yaml:LINE:COLUMN: ". Only the
// problems are kept; the plan that was read is discarded.
std::vector<std::string> ProblemsOf(const std::string& text) {
  std::vector<std::string> lines;
  for (const auto& problem : ReadPlanText(text, "p.yaml").problems) lines.push_back(ProblemLine(problem));
  return lines;
}

// Lines and columns are 1-based and point at the offending key or value. When one entry gives two
// problems, the expected order follows the reader, not the column: in the compare case, column 34
// comes before column 23.
TEST(PlanReader, BadPlansNameEachProblemByLineAndColumn) {
  struct Case {
    const char* plan;
    std::vector<std::string> problems;
  };
  // The include case expects the system's own error text after "cannot include". It also shows
  // that a missing included file is a problem of the including plan, placed at its value.
  const Case cases[] = {
      {"terminal: t.qvl\nsteps: [", {"p.yaml:2:1: bad YAML: end of sequence flow not found"}},
      {"- a\n- b\n", {"p.yaml:1:1: a plan is a map of settings and steps (terminal:, steps:, ...)"}},
      {"steps: []\n",
       {"p.yaml:1:1: \"terminal\" is required: the terminal file (.qvl) the plan's commands come from"}},
      {"terminal: t.qvl\n", {"p.yaml:1:1: \"steps\" is required: the list of steps to run"}},
      {"terminal: t.qvl\nstep: []\nsteps: []\n",
       {"p.yaml:2:1: unknown key \"step\" in the plan (known: terminal, port, dgi-port, baud, frame-end, deadline, variables, "
        "setup, steps, teardown)"}},
      {"terminal: t.qvl\ndeadline: 5 s\nsteps: []\n",
       {"p.yaml:2:11: \"deadline\" wants a duration such as 500ms, 5s or 1.5m: 5 s"}},
      {"terminal: t.qvl\nbaud: 9601\nsteps: []\n",
       {"p.yaml:2:7: \"baud\" takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200: 9601"}},
      {"terminal: t.qvl\nsteps:\n  - name: x\n",
       {"p.yaml:3:5: a step wants \"send: GROUP/COMMAND\""}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    sned: 1\n",
       {"p.yaml:4:5: unknown key \"sned\" in a step (known: name, send, fields, expect, capture, repeat, foreach, "
        "retry, delay, deadline, skip, include, compare)"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    compare: [Date]\n",
       {"p.yaml:4:14: \"compare\" wants a map: {ignore: [CAPTION, ...]}"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    compare: {ignore: {Date: 1}, order: 2}\n",
       {"p.yaml:4:34: unknown key \"order\" in \"compare\" (known: ignore)",
        "p.yaml:4:23: \"ignore\" wants a list of answer captions"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    repeat: 0\n",
       {"p.yaml:4:13: \"repeat\" wants a whole number from 1 to 1000000 or forever: 0"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    repeat: [forever]\n",
       {"p.yaml:4:13: \"repeat\" wants a single value"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    repeat: forever\n    foreach: [{a: 1}]\n",
       {"p.yaml:5:14: a step has \"repeat\" or \"foreach\", not both"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    repeat: 2\n    foreach: [{a: 1}]\n",
       {"p.yaml:5:14: a step has \"repeat\" or \"foreach\", not both"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    retry: {every: 1s}\n",
       {"p.yaml:4:12: \"retry\" wants \"times\""}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect: {return code: x}\n",
       {"p.yaml:4:27: a return code is a whole number from 0 to 65535: x"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect: {return code: {nope: 1}}\n",
       {"p.yaml:4:28: unknown key \"nope\" in \"return code\" (known: not)",
        "p.yaml:4:27: \"return code\" wants N, [N, M] or {not: N}"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect:\n      fiscal: {word: 12345}\n",
       {"p.yaml:5:22: \"word\" wants a status word of 4 hexadecimal digits such as 3000: 12345"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect:\n      answer: {Total: {about: 1}}\n",
       {"p.yaml:5:24: unknown predicate \"about\" (known: equals, not, matches, less, more, at least, at most, "
        "exists)"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect:\n      answer: {Total: {matches: \"[a-\"}}\n",
       {"p.yaml:5:33: not a regular expression: [a-: missing ]: [a-"}},
      // What a linear-time matcher cannot do is refused before anything is sent.
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect:\n      answer: {Total: {matches: \"(a)\\\\1\"}}\n",
       {"p.yaml:5:33: not a regular expression: (a)\\1: invalid escape sequence: \\1"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect:\n      answer: {Total: {matches: \"a(?=b)\"}}\n",
       {"p.yaml:5:33: not a regular expression: a(?=b): invalid perl operator: (?="}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect: {error: timeout}\n",
       {"p.yaml:4:21: \"error\" wants deadline, no answer, nak, closed or any: timeout"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    expect: {time: 5s}\n",
       {"p.yaml:4:20: \"time\" wants {under: DURATION}"}},
      {"terminal: t.qvl\nsteps:\n  - send: A/B\n    fields: [1, 2]\n",
       {"p.yaml:4:13: \"fields\" wants a map of FIELD: VALUE"}},
      {"terminal: t.qvl\nsteps:\n  - include: missing.yaml\n",
       {"p.yaml:3:14: cannot include \"missing.yaml\": No such file or directory"}},
  };
  // Streaming the plan text names the failing case.
  for (const Case& c : cases) EXPECT_EQ(ProblemsOf(c.plan), c.problems) << c.plan;
}

TEST(PlanReader, AGoodPlanReadsEveryPart) {
  // The plan's path and the overrides shape the result. The terminal "demo.qvl" resolves beside
  // the plan to "/plans/demo.qvl". The name "shop" is the file name with ".plan.yaml" removed. The
  // override cashier=9 replaces the plan's own 7.
  const auto read = ReadPlanText(
      "terminal: demo.qvl\nport: Com1\ndgi-port: /dev/ttyS1\nbaud: 19200\ndeadline: 1.5s\n"
      "variables: {cashier: 7}\n"
      "setup:\n  - send: Setup/Set date and time\n"
      "steps:\n"
      "  - name: Open ${cashier}\n    send: Sales/Open receipt\n    fields: {Cashier: \"${cashier}\", 4: Ticket}\n"
      "    expect:\n      return code: [0, 2]\n      fiscal: {has: Receipt open, lacks: [A, B], word: 1000,"
      " bits: {mask: 3000, equals: 1000}}\n"
      "      answer: {Receipt number: {matches: \"^[0-9]+$\", at least: 1}, Total: \"7.50\"}\n"
      "      time: {under: 500ms}\n    capture: {receipt: Receipt number}\n"
      "    retry: {times: 2, every: 100ms}\n    delay: 2m\n    deadline: 250ms\n"
      "    compare: {ignore: [Receipt number, Date]}\n"
      "  - send: Sales/Sell item\n    repeat: 3\n    expect: {return code: {not: 1}, error: no answer}\n"
      "  - send: Sales/Sell item\n    foreach: [{price: 1}, {price: 2}]\n    skip: not today\n"
      "teardown:\n  - send: Sales/Close receipt\n",
      "/plans/shop.plan.yaml", {{"cashier", "9"}});
  // The message, and so front(), is evaluated only when the assertion fails, which is when
  // problems is not empty.
  ASSERT_TRUE(read.problems.empty()) << ProblemLine(read.problems.front());
  const TPlan& plan = read.plan;
  EXPECT_EQ(plan.name, "shop");
  EXPECT_EQ(plan.terminalPath, "/plans/demo.qvl");
  EXPECT_EQ(plan.port, "Com1");
  EXPECT_EQ(plan.dgiPort, "/dev/ttyS1");
  EXPECT_EQ(plan.baud, 19200);
  // "1.5s" reads as 1.5 × 1000 = 1500 milliseconds.
  EXPECT_DOUBLE_EQ(plan.deadlineMs, 1500);
  EXPECT_EQ(plan.variables.at("cashier").text, "9");  // --var wins
  ASSERT_EQ(plan.setup.size(), 1u);
  ASSERT_EQ(plan.steps.size(), 3u);
  ASSERT_EQ(plan.teardown.size(), 1u);

  // The name is kept as written, "${cashier}" included: reading does not substitute variables.
  const auto& open = plan.steps[0];
  EXPECT_EQ(open.name->text, "Open ${cashier}");
  EXPECT_EQ(open.name->mark.line, 10);
  EXPECT_EQ(open.name->mark.column, 11);
  ASSERT_EQ(open.fields.size(), 2u);
  // Fields keep the plan's order; the second is the positional key "4", kept as text.
  EXPECT_EQ(open.fields[1].first.text, "4");
  EXPECT_EQ(open.expect.returnCodes, (std::vector<int>{0, 2}));
  ASSERT_TRUE(open.expect.fiscal);
  EXPECT_EQ(open.expect.fiscal->has.size(), 1u);
  EXPECT_EQ(open.expect.fiscal->lacks.size(), 2u);
  // "word: 1000" is read as hexadecimal, so it becomes 0x1000, not decimal 1000; the mask 3000
  // likewise becomes 0x3000.
  EXPECT_EQ(open.expect.fiscal->word, 0x1000);
  EXPECT_EQ(open.expect.fiscal->bits, std::make_pair(std::uint16_t{0x3000}, std::uint16_t{0x1000}));
  ASSERT_EQ(open.expect.answer.size(), 2u);
  EXPECT_EQ(open.expect.answer[0].checks.size(), 2u);
  // Checks keep the plan's order: for "Receipt number", matches comes first and "at least" is at
  // index 1.
  EXPECT_EQ(open.expect.answer[0].checks[1].kind, TCheckKind::AtLeast);
  // A bare value such as "7.50", given without a predicate, reads as an Equals check.
  EXPECT_EQ(open.expect.answer[1].checks[0].kind, TCheckKind::Equals);
  EXPECT_DOUBLE_EQ(*open.expect.timeUnderMs, 500);
  ASSERT_EQ(open.captures.size(), 1u);
  EXPECT_EQ(open.retryTimes, 2);
  EXPECT_DOUBLE_EQ(open.retryEveryMs, 100);
  // "2m" is 2 × 60000 = 120000 milliseconds.
  EXPECT_DOUBLE_EQ(open.delayMs, 120000);
  EXPECT_DOUBLE_EQ(*open.deadlineMs, 250);
  ASSERT_EQ(open.compareIgnore.size(), 2u);
  EXPECT_EQ(open.compareIgnore[1].text, "Date");

  EXPECT_EQ(plan.steps[1].repeat, 3);
  // "{not: 1}" sets the negation flag rather than adding 1 to the accepted codes.
  EXPECT_TRUE(plan.steps[1].expect.returnCodeNot);
  EXPECT_EQ(plan.steps[1].expect.error, TErrorKind::NoAnswer);
  // Each map in the foreach list becomes one row, so two maps give two rows.
  EXPECT_EQ(plan.steps[2].rows.size(), 2u);
  EXPECT_EQ(plan.steps[2].skip, "not today");
}

// Steps are read while the YAML is parsed; anchors, aliases and the order of the
// plan's keys read as they would from a whole document.
TEST(PlanReader, AliasesAndKeysInAnyOrderReadAsTheNodesTheyName) {
  struct Case {
    const char* what;
    const char* plan;
    // Each list is written as its commands separated by spaces, and the three lists are joined by
    // "|". An empty setup therefore leaves the string starting with "|".
    std::string lists;  // setup | steps | teardown, by their commands
    std::vector<std::string> problems;
  };
  // When "steps" is given twice, the first list is kept and the second gives no problem, as the
  // expected "|A/B|T/D" shows. A sequence that names itself yields a list where a step map is
  // wanted, and that item is refused at 4:5.
  const Case cases[] = {
      {"a step named again", "terminal: t.qvl\nsteps:\n  - &s {send: A/B, repeat: 2}\n  - *s\n  - send: C/D\n  - *s\n",
       "|A/B A/B C/D A/B|", {}},
      {"a list named again",
       "terminal: t.qvl\nsetup: &l\n  - send: A/B\n  - send: C/D\nsteps: *l\nteardown: *l\n",
       "A/B C/D|A/B C/D|A/B C/D", {}},
      {"teardown and variables first, a list given twice",
       "teardown: [{send: T/D}]\nvariables: {a: 1}\nsteps: [{send: A/B}]\nterminal: t.qvl\nsteps: [{send: C/D}]\n",
       "|A/B|T/D", {}},
      {"a list that names itself", "terminal: t.qvl\nsteps: &l\n  - send: A/B\n  - *l\n", "|A/B|",
       {"p.yaml:4:5: a step is a map (send: GROUP/COMMAND, expect: ...)"}},
      {"an alias no anchor names", "terminal: t.qvl\nsteps:\n  - *nothing\n", "||",
       {"p.yaml:3:5: bad YAML: the referenced anchor is not defined"}},
  };
  for (const Case& c : cases) {
    const auto read = ReadPlanText(c.plan, "p.yaml");
    std::string lists;
    for (const auto* list : {&read.plan.setup, &read.plan.steps, &read.plan.teardown}) {
      // A "|" goes before steps and before teardown, so empty lists still keep their slots, as in
      // "||".
      if (list != &read.plan.setup) lists += "|";
      // A space is added only between two commands of the same list, never right after a "|" or at
      // the start.
      for (const auto& step : *list) lists += (lists.empty() || lists.back() == '|' ? "" : " ") + step.send.text;
    }
    EXPECT_EQ(lists, c.lists) << c.what;
    std::vector<std::string> problems;
    for (const auto& problem : read.problems) problems.push_back(ProblemLine(problem));
    EXPECT_EQ(problems, c.problems) << c.what;
  }
  // The plan is read again so the first case's aliased step can be checked in detail.
  const auto aliased = ReadPlanText(cases[0].plan, "p.yaml");
  EXPECT_EQ(aliased.plan.steps.at(3).mark.line, 3) << "an alias's step is the step it names";
  EXPECT_EQ(aliased.plan.steps.at(3).repeat, 2);
}

// "repeat: forever" belongs in the steps, and runs only within a limit of the run.
TEST(PlanReader, RepeatForeverIsAStepsOwnAndWantsALimit) {
  const std::string text =
      "terminal: t.qvl\nsetup:\n  - send: A/B\n    repeat: forever\nsteps:\n  - send: A/C\n    repeat: forever\n"
      "teardown:\n  - send: A/D\n";
  const auto read = ReadPlanText(text, "p.yaml");
  // Reading alone accepts "forever" anywhere; the rules about where it belongs are applied
  // separately by EndlessStepProblems.
  ASSERT_TRUE(read.problems.empty());
  EXPECT_TRUE(read.plan.steps.at(0).forever);
  // A forever step sets the flag and leaves the count at 0.
  EXPECT_EQ(read.plan.steps.at(0).repeat, 0);
  const auto lines = [](const std::vector<TProblem>& problems) {
    std::vector<std::string> out;
    for (const TProblem& problem : problems) out.push_back(ProblemLine(problem));
    return out;
  };
  // With no run limit (false), both the setup step and the steps' endless step are refused.
  EXPECT_EQ(lines(EndlessStepProblems(read.plan, false)),
            (std::vector<std::string>{"p.yaml:4:13: \"repeat: forever\" belongs in \"steps\": setup and teardown end",
                                      "p.yaml:7:13: \"repeat: forever\" needs a limit of the run: --duration or --until"}));
  // Given a limit (true), only the setup step is refused: setup and teardown may not repeat
  // forever at all.
  EXPECT_EQ(lines(EndlessStepProblems(read.plan, true)),
            (std::vector<std::string>{"p.yaml:4:13: \"repeat: forever\" belongs in \"steps\": setup and teardown end"}));
}

TEST(PlanReader, DurationsTakeMillisecondsSecondsMinutesAndHoursWithDecimals) {
  using quorvel::plan::ParseDurationMs;
  EXPECT_EQ(ParseDurationMs("500ms"), 500);
  EXPECT_EQ(ParseDurationMs("1.25s"), 1250);
  EXPECT_EQ(ParseDurationMs("2m"), 120000);
  EXPECT_EQ(ParseDurationMs("8h"), 8 * 3600000);
  // Fractions of a millisecond are kept, so "0.5ms" gives 0.5, not 0.
  EXPECT_EQ(ParseDurationMs("0.5ms"), 0.5);
  // A duration is digits, an optional fraction with digits on both sides of the point, and a
  // lowercase unit, with no space. Each bad text gives nullopt, not zero.
  for (const char* bad : {"", "5", "5 s", "-1s", "1.s", ".5s", "5d", "5H", "1e3ms", "ms"})
    EXPECT_EQ(ParseDurationMs(bad), std::nullopt) << bad;
}

class PlanFiles : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // read that follows.
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  const quorvel::testing::TTempFolder temp_{"quorvel-plan-reader"};
  // folder_ is initialized from temp_, which works only because temp_ is declared first and so is
  // constructed first.
  const fs::path folder_ = temp_.Path();
};

TEST_F(PlanFiles, IncludedStepsTakeTheirPlaceAndKeepTheirOwnFile) {
  // Before reading, main.yaml holds three steps, the middle one an include of part.yaml.
  Write("main.yaml", "terminal: t.qvl\nsteps:\n  - send: A/First\n  - include: part.yaml\n  - send: A/Last\n");
  Write("part.yaml", "- send: A/Middle\n- send: A/Broken\n  repeat: x\n");
  const auto read = ReadPlanFile(Path("main.yaml"));
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(ProblemLine(read.problems[0]), Path("part.yaml") + ":3:11: \"repeat\" wants a whole number from 1 to 1000000 or forever: x");
  // The include step is replaced by part.yaml's two steps: 3 − 1 + 2 = 4. The step with the bad
  // "repeat" is still kept.
  ASSERT_EQ(read.plan.steps.size(), 4u);
  EXPECT_EQ(read.plan.steps[1].send.text, "A/Middle");
  // The mark names the file the step came from, not the including plan.
  EXPECT_EQ(*read.plan.steps[1].send.mark.file, Path("part.yaml"));
  EXPECT_EQ(read.plan.steps[3].send.text, "A/Last");
}

TEST_F(PlanFiles, AnIncludeCycleIsRefusedWhereItCloses) {
  Write("a.yaml", "terminal: t.qvl\nsteps:\n  - include: b.yaml\n");
  // b.yaml is written as a map with "steps:", and its A/B step still reaches the plan.
  Write("b.yaml", "steps:\n  - send: A/B\n  - include: a.yaml\n");
  const auto read = ReadPlanFile(Path("a.yaml"));
  ASSERT_EQ(read.problems.size(), 1u);
  const std::string line = ProblemLine(read.problems[0]);
  EXPECT_EQ(line.rfind(Path("b.yaml") + ":3:14: \"a.yaml\" includes itself (through ", 0), 0u) << line;
  // Only b.yaml's A/B survives, because the include that closes the cycle adds nothing.
  EXPECT_EQ(read.plan.steps.size(), 1u);
}

TEST_F(PlanFiles, ForeachReadsACsvFileWithAHeaderLine) {
  // The first line gives the column names. A quoted value may hold a comma, as in "Tea, green".
  Write("rows.csv", "price,name\n1.50,\"Tea, green\"\n2.00,Coffee\n");
  Write("p.yaml", "terminal: t.qvl\nsteps:\n  - send: A/B\n    foreach: rows.csv\n");
  const auto read = ReadPlanFile(Path("p.yaml"));
  ASSERT_TRUE(read.problems.empty()) << ProblemLine(read.problems.front());
  const auto& rows = read.plan.steps[0].rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("name"), "Tea, green");
  // Values stay as text: "2.00" keeps its trailing zeros.
  EXPECT_EQ(rows[1].at("price"), "2.00");

  Write("short.csv", "a,b\n1\n");
  Write("q.yaml", "terminal: t.qvl\nsteps:\n  - send: A/B\n    foreach: short.csv\n");
  const auto bad = ReadPlanFile(Path("q.yaml"));
  ASSERT_EQ(bad.problems.size(), 1u);
  // The problem is placed at the foreach value in q.yaml (4:14) and names the CSV line that is
  // short.
  EXPECT_EQ(ProblemLine(bad.problems[0]), Path("q.yaml") + ":4:14: short.csv line 2 has 1 values for 2 columns");
}

TEST_F(PlanFiles, AMissingPlanOrAFolderIsOneProblem) {
  // A plan that cannot be read gives a problem with the path alone, with no line or column.
  EXPECT_EQ(ProblemLine(ReadPlanFile(Path("none.yaml")).problems.at(0)),
            Path("none.yaml") + ": cannot read the plan: No such file or directory");
  // A folder is refused with its own wording rather than a system error text.
  EXPECT_EQ(ProblemLine(ReadPlanFile(folder_.string()).problems.at(0)),
            folder_.string() + ": cannot read the plan: it is a folder");
}

}  // namespace
