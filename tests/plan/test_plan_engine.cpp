// SPDX-License-Identifier: MIT
// The plan engine against the printer emulator on pseudo-terminals, with the demo
// terminal file: captures, naming of repetitions, retries, the flow after a failure,
// cancelling, and printers that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tempfolder.h"
#include "common/hostreply.h"
#include "emulator/emulator.h"
#include "model/inimemory.h"
#include "plan/planengine.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "plan/sha256.h"
#include "plan/stepnames.h"
#include "platform/queueloop.h"
#include "platform/resources.h"

#ifndef QUORVEL_DEMO_FILE
#error "QUORVEL_DEMO_FILE must name examples/demo.qvl"
#endif

namespace {

namespace fs = std::filesystem;
using namespace quorvel::plan;
using quorvel::emulator::TDgiReply;
using quorvel::emulator::TEmulator;
using quorvel::emulator::THostProtocol;
using quorvel::emulator::THostReply;
using quorvel::emulator::TLine;
using quorvel::testing::HostAnswer;

// The demo file's commands start with a read-only Hexa field: its code as one byte.
// Open receipt 40 "@", Sell item 42 "B", Close receipt 45 "E", Printer status 2A "*",
// Read date and time 3E ">", Read counters 2B "+".


class PlanEngine : public ::testing::Test {
 protected:
  // Each test gets a fresh temp folder: the demo terminal file is copied next to where Load writes
  // the plan, so the plan's relative "terminal: demo.qvl" finds it, and the emulator's device is
  // created in the same folder. Tests that need a differently configured printer build a second
  // TEmulator of their own.
  void SetUp() override {
    fs::copy_file(QUORVEL_DEMO_FILE, folder_ / "demo.qvl");
    printer_ = std::make_unique<TEmulator>(TLine::Host, (folder_ / "printer").string());
    printer_->SetHostProtocol(THostProtocol::Extended);
  }

  // Reads the plan (its steps after "steps:"), checks it, and makes its engine.
  TPlanEngine& Load(const std::string& body) {
    // Every Load writes the same p.plan.yaml, so a second Run in one test replaces the plan,
    // read_, terminal_ and engine_. The fixed header gives every step a 2s deadline unless the
    // step sets its own, and the body must begin with a top-level key such as "steps:" or
    // "setup:".
    std::ofstream(folder_ / "p.plan.yaml") << "terminal: demo.qvl\ndeadline: 2s\n" << body;
    read_ = ReadPlanFile((folder_ / "p.plan.yaml").string());
    // Problems from reading and from linting are reported as non-fatal failures, so a test with a
    // bad plan still runs on and its later checks show what the engine made of it.
    for (const auto& problem : read_.problems) ADD_FAILURE() << ProblemLine(problem);
    for (const auto& problem : LintPlanFile(read_.plan)) ADD_FAILURE() << ProblemLine(problem);
    // The terminal model is kept as a member because the engine is built over *terminal_ and the
    // model has to stay alive for every later Run, PlannedSteps or StepCount call on engine_.
    terminal_ = std::make_unique<quorvel::model::TIniMemory>(read_.plan.terminalPath);
    engine_ = std::make_unique<TPlanEngine>(read_.plan, *terminal_);
    return *engine_;
  }

  // Runs the loaded engine on the emulator.
  TSuiteResult RunLoaded(TEngineOptions options = {}) {
    // The port is always set to this fixture's emulator, overriding any port in the caller's
    // options; other fields such as dgiPort, keepGoing and stepDone pass through unchanged.
    options.port = printer_->DevicePath();
    return engine_->Run(options);
  }

  // Load then RunLoaded; tests that need the engine before the run, for PlannedSteps or Cancel,
  // call the two halves themselves.
  TSuiteResult Run(const std::string& body, TEngineOptions options = {}) {
    Load(body);
    return RunLoaded(std::move(options));
  }

  // Flattens a suite to its step names in report order, so a whole run can be compared with one
  // vector.
  static std::vector<std::string> Names(const TSuiteResult& suite) {
    std::vector<std::string> names;
    for (const auto& step : suite.steps) names.push_back(step.name);
    return names;
  }
  // The outcomes in report order; setup, steps and teardown all appear, so index 0 is the first
  // setup step when a plan has one.
  static std::vector<TStepOutcome> Outcomes(const TSuiteResult& suite) {
    std::vector<TStepOutcome> outcomes;
    for (const auto& step : suite.steps) outcomes.push_back(step.outcome);
    return outcomes;
  }

  // temp_ must be declared before folder_: members are initialised in declaration order, and
  // folder_ is read from temp_.
  const quorvel::testing::TTempFolder temp_{"quorvel-plan-engine"};
  const fs::path folder_ = temp_.Path();
  std::unique_ptr<TEmulator> printer_;
  TReadResult read_;
  std::unique_ptr<quorvel::model::TIniMemory> terminal_;
  std::unique_ptr<TPlanEngine> engine_;
};

// Walks one receipt end to end: values captured in the first step feed a later expectation, loops
// give each instance its own name, and the names the engine plans before a run are the ones it
// reports.
TEST_F(PlanEngine, CapturesCarryAcrossStepsAndEveryStepHasAUniqueName) {
  // Replies are keyed by the command's one-byte code listed above; the second argument is the
  // fiscal word the Open step's expectation and capture read.
  printer_->SetHostReplyFor("@", HostAnswer({"0042"}, 0x1000));
  printer_->SetHostReplyFor("B", HostAnswer({"150", "150"}, 0x1000));
  printer_->SetHostReplyFor("E", HostAnswer({"300", "000", "0042"}));
  // Traced: "Sell ${i}" with repeat 2 sends prices 1.50 and 2.50; the foreach rows hold the same
  // item, so only the "[row=N]" suffix tells them apart; Close compares the answer's receipt
  // number with the captured "0042" and its total 300 with at least 3. The last step is named
  // literally what the Close step's name would become if captured values were filled in, and both
  // still pass under distinct names.
  const TSuiteResult suite = Run(
      "steps:\n"
      "  - name: Open\n    send: Sales/Open receipt\n"
      "    expect: {fiscal: {has: [Receipt open]}}\n    capture: {receipt: Receipt number, word: fiscal word}\n"
      "  - name: Sell ${i}\n    send: Sales/Sell item\n    repeat: 2\n    fields: {Price: \"${i}.50\"}\n"
      "  - name: Sell ${item}\n    send: Sales/Sell item\n    foreach: [{item: tea}, {item: tea}]\n"
      "  - name: Close ${receipt} ${word}\n    send: Sales/Close receipt\n"
      "    expect: {answer: {Receipt number: \"${receipt}\", Total: {at least: 3}}}\n"
      "  - name: Close 0042 1000\n    send: Sales/Close receipt\n");
  // Captured values stay out of the names: the next run's names are the same.
  EXPECT_EQ(Names(suite), (std::vector<std::string>{"Open", "Sell 1 [i=1]", "Sell 2 [i=2]", "Sell tea [row=1]",
                                                     "Sell tea [row=2]", "Close ${receipt} ${word}", "Close 0042 1000"}));
  // PlannedSteps works without a run, so the names must come from the plan and loops alone; this
  // is the same list the run reported.
  std::vector<std::string> planned;  // the window lists the steps before the run by the same names
  for (const TPlannedStep& step : engine_->PlannedSteps()) planned.push_back(step.name);
  EXPECT_EQ(planned, Names(suite));
  for (const auto& step : suite.steps) EXPECT_EQ(step.outcome, TStepOutcome::Passed) << step.name << ": " << step.message;
  // What the step sent: the repetition's price, typed into the Price field.
  const auto frames = printer_->ReceivedFrames();
  // Frames arrive in step order: Open, Sell 1, Sell 2. The third frame therefore carries the
  // second repetition's price, 2.50, which the check finds as 250.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_NE(frames[2].find("250"), std::string::npos);
  const TStepResult& open = suite.steps[0];
  EXPECT_EQ(open.command, "Sales/Open receipt");
  EXPECT_TRUE(open.answer.answered);
  EXPECT_EQ(open.answer.fiscalWord, 0x1000);
  ASSERT_FALSE(open.answer.values.empty());
  EXPECT_EQ(open.answer.values[0].caption, "Receipt number");
  // The answer's text lines begin with the final status line and end with the answer's values, one
  // "answer caption=value" line each.
  EXPECT_EQ(open.answer.lines.front(), "final printer=0000 fiscal=1000 return=0000");
  EXPECT_EQ(open.answer.lines.back(), "answer Receipt number=0042");
  ASSERT_EQ(open.exchanges.size(), 1u);
  // One exchange per try: an ACK time was recorded, and the write happened no later than the
  // answer.
  EXPECT_TRUE(open.exchanges[0].ackMs.has_value());
  EXPECT_LE(open.exchanges[0].writtenMs, *open.exchanges[0].answerMs);
  // The suite records a digest of the terminal file, so a report can tell which terminal file a
  // run used.
  EXPECT_FALSE(suite.terminalSha256.empty());
}

// The reports name the terminal file by its SHA-256 (the standard's own test vectors).
// A step of a hand-built plan: its name (none: the command names it), its loop and
// what it captures.
TStep NamedStep(std::optional<std::string> name, int repeat = 0,
                std::vector<std::map<std::string, std::string>> rows = {}, std::vector<std::string> captures = {}) {
  // Builds a step directly, without the plan reader, so StepNames and the cursor can be checked in
  // isolation. repeat 0 means no repetition, foreach is on only when rows are given, and each
  // capture reads the Receipt number field.
  TStep step;
  step.send.text = "Sales/Sell item";
  if (name) step.name = TText{*name, {}};
  step.repeat = repeat;
  step.foreach = !rows.empty();
  step.rows = std::move(rows);
  for (const std::string& capture : captures) step.captures.push_back({capture, {"Receipt number", {}}});
  return step;
}

// Each case is a whole plan of its own; the expected names show the rules: an unnamed step takes
// its command, a later copy gets " (N)", a repetition gains " [i=N]" and a row " [row=N]", plan
// variables and loop values are filled in, and captured or unknown variables stay as written.
TEST(StepNames, LoopValuesAndPlanVariablesAreFilledInCapturedValuesAreNot) {
  struct TCase {
    const char* what;
    std::vector<TStep> steps;
    std::vector<std::string> names;
  };
  // Last case traced: "A" is free; "A (2)" is its own name; the third "A" cannot take "A (2)" so
  // it becomes "A (3)"; the fourth becomes "A (4)".
  const TCase cases[] = {
      {"no name: the command", {NamedStep(std::nullopt), NamedStep(std::nullopt)},
       {"Sales/Sell item", "Sales/Sell item (2)"}},
      {"repetition", {NamedStep("Sell ${i}", 2)}, {"Sell 1 [i=1]", "Sell 2 [i=2]"}},
      {"foreach row and a plan variable", {NamedStep("${item} by ${cashier}", 0, {{{"item", "tea"}}, {{"item", "tea"}}})},
       {"tea by 7 [row=1]", "tea by 7 [row=2]"}},
      {"a captured value, even where a plan variable has its name",
       {NamedStep("Open", 0, {}, {"receipt", "cashier"}), NamedStep("Close ${receipt} ${cashier}")},
       {"Open", "Close ${receipt} ${cashier}"}},
      {"an unknown variable leaves the name as written", {NamedStep("Sell ${nobody} ${i}", 1)},
       {"Sell ${nobody} ${i} [i=1]"}},
      {"a copy's number that a step took already", {NamedStep("A"), NamedStep("A (2)"), NamedStep("A"), NamedStep("A")},
       {"A", "A (2)", "A (3)", "A (4)"}},
  };
  for (const TCase& c : cases) {
    TPlan plan;
    // cashier is a plan variable in every case; the fourth case captures a value of the same name,
    // and the capture wins, leaving "${cashier}" unfilled.
    plan.variables["cashier"] = TText{"7", {}};
    plan.steps = c.steps;
    // StepInstances expands loops into one entry per run of a step; StepNames names those entries
    // in order.
    EXPECT_EQ(StepNames(plan, StepInstances(plan)), c.names) << c.what;
  }
}

// Instances are listed setup, steps, teardown, and naming counts through all three, so a teardown
// step cannot reuse a setup step's name.
TEST(StepNames, SetupStepsAndTeardownShareOneListOfNames) {
  TPlan plan;
  plan.setup = {NamedStep("Ready")};
  plan.steps = {NamedStep("Ready")};
  plan.teardown = {NamedStep("Ready")};
  const auto instances = StepInstances(plan);
  ASSERT_EQ(instances.size(), 3u);
  EXPECT_EQ(instances[2].phase, TStepPhase::Teardown);
  EXPECT_EQ(StepNames(plan, instances), (std::vector<std::string>{"Ready", "Ready (2)", "Ready (3)"}));
}

// Names are given one instance at a time, remembering the names taken only when two
// steps could meet: the cases where they can must still come out unique.
TEST(StepNames, StepsWhoseNamesCouldMeetAreStillMadeUnique) {
  // Takes the step by value and returns the changed copy, so a case can mark one step as endless
  // inline.
  const auto endless = [](TStep step) {
    step.repeatsForever = true;
    return step;
  };
  struct TCase {
    const char* what;
    std::vector<TStep> steps;
    std::vector<std::string> names;
  };
  // Traced: two "Sell" loops both yield "Sell [i=1]", so the second loop's copy gets " (2)"; "Sell
  // ${i}" gives "Sell 2 [i=2]", which "Sell 2" repeated also yields; "${x}" with x=a and "a" with
  // a row both give "a [row=1]". An endless step contributes only its first instance here, and
  // that one clashes with the first loop's "Sell 1 [i=1]".
  const TCase cases[] = {
      {"two repeated steps of one name", {NamedStep("Sell", 2), NamedStep("Sell", 1)},
       {"Sell [i=1]", "Sell [i=2]", "Sell [i=1] (2)"}},
      {"a plain step named like a repetition", {NamedStep("Sell [i=2]"), NamedStep("Sell", 2)},
       {"Sell [i=2]", "Sell [i=1]", "Sell [i=2] (2)"}},
      {"a repetition's name made of its number", {NamedStep("Sell ${i}", 2), NamedStep("Sell 2", 2)},
       {"Sell 1 [i=1]", "Sell 2 [i=2]", "Sell 2 [i=1]", "Sell 2 [i=2] (2)"}},
      {"a foreach's name made of its rows", {NamedStep("${x}", 0, {{{"x", "a"}}}), NamedStep("a", 0, {{{"y", "b"}}})},
       {"a [row=1]", "a [row=1] (2)"}},
      {"a repetition and a row never meet", {NamedStep("Sell", 1), NamedStep("Sell", 0, {{{"x", "1"}}})},
       {"Sell [i=1]", "Sell [row=1]"}},
      {"a step repeated forever is listed once", {NamedStep("Sell ${i}", 2), endless(NamedStep("Sell ${i}"))},
       {"Sell 1 [i=1]", "Sell 2 [i=2]", "Sell 1 [i=1] (2)"}},
  };
  for (const TCase& c : cases) {
    TPlan plan;
    plan.steps = c.steps;
    EXPECT_EQ(StepNames(plan, StepInstances(plan)), c.names) << c.what;
  }
}

// Whether two steps' names could meet is judged by the fixed texts around the loop's
// values: steps that cannot meet are named without remembering any name (flat memory over
// a long run), and steps that can are remembered and made unique.
TEST(StepNames, TwoStepsMeetOnlyWhereTheFixedTextsOfTheirNamesAgree) {
  // One row with x=tea; a case uses it both where x is in the name and where it is not.
  const std::map<std::string, std::string> row{{"x", "tea"}};
  struct TCase {
    const char* what;
    TStep a, b;
    bool meet;
  };
  // The meet column follows from what a loop value can be: a repetition fills in digits only, so
  // "Sell ${i}" cannot produce "Sell item 1" or "Sell 12 now", while a row's value is any text and
  // can hold another step's fixed text. A plain name meets a loop only if it fits that loop's
  // fixed texts in order, suffix included.
  const TCase cases[] = {
      {"two repeated steps whose fixed texts differ", NamedStep("Sell ${i}", 3), NamedStep("Status ${i}", 3), false},
      {"two repeated steps of one name", NamedStep("Sell ${i}", 3), NamedStep("Sell ${i}", 3), true},
      {"a row's text may hold the other's fixed text", NamedStep("Sell ${x}", 0, {row}),
       NamedStep("Sell item ${x}", 0, {row}), true},
      {"a number cannot hold a fixed text", NamedStep("Sell ${i}", 3), NamedStep("Sell item ${i}", 3), false},
      {"the same beginning, different ends", NamedStep("Sell ${i} now", 3), NamedStep("Sell ${i} later", 3), false},
      {"a loop value inside a fixed name", NamedStep("Sell ${i}", 3), NamedStep("Sell 12", 3), true},
      {"a fixed name that fits only in part", NamedStep("Sell ${i} now", 3), NamedStep("Sell 12", 3), false},
      {"a plain step named like a repetition", NamedStep("Sell 4 [i=4]"), NamedStep("Sell ${i}", 3), true},
      {"a plain step with a different name", NamedStep("Sell 4"), NamedStep("Sell ${i}", 3), false},
      {"a repetition and a row never meet", NamedStep("Sell", 3), NamedStep("Sell", 0, {row}), false},
      {"rows' values are any text", NamedStep("${x}", 0, {row}), NamedStep("Sell ${x}", 0, {row}), true},
      {"rows of different fixed texts", NamedStep("Sell ${x}", 0, {row}), NamedStep("Void ${x}", 0, {row}), false},
      {"a repetition's number is digits", NamedStep("Sell ${i}a", 3), NamedStep("Sell ${i}b", 3), false},
      {"rows' texts between fixed texts in order", NamedStep("a${x}b${x}c", 0, {row}),
       NamedStep("a${x}c${x}b${x}c", 0, {row}), true},
      {"a fixed name whose texts are out of order", NamedStep("a${x}b${x}c", 0, {row}), NamedStep("acb [row=1]"),
       false},
      {"a fixed name whose texts are in order", NamedStep("a${x}b${x}c", 0, {row}), NamedStep("abc [row=1]"), true},
      {"two plain steps of different names", NamedStep("Open"), NamedStep("Close"), false},
      {"two plain steps of one name", NamedStep("Open"), NamedStep("Open"), true},
  };
  for (const TCase& c : cases) {
    TPlan plan;
    plan.steps = {c.a, c.b};
    // RemembersNames reports whether the namer keeps a record of names taken; whether or not it
    // does, the names of both steps must come out distinct.
    EXPECT_EQ(TStepNamer(plan).RemembersNames(), c.meet) << c.what;
    std::vector<std::string> names = StepNames(plan, StepInstances(plan));
    // Sorting puts any duplicate next to its twin, so adjacent_find finding nothing proves the
    // names are unique.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << c.what << ": names stay unique";
  }
}

// Names that do collide across two steps are still made unique.
TEST(StepNames, TwoRepeatedStepsWhoseNamesCollideGetUniqueNames) {
  TPlan plan;
  // Traced: the first loop takes "Sell 1..3 [i=N]"; "Sell 2" repeated gives "Sell 2 [i=1]", then
  // "Sell 2 [i=2]", taken already, so "(2)"; the last step's only instance, "Sell 1 [i=1]", is
  // taken too and becomes "Sell 1 [i=1] (2)".
  plan.steps = {NamedStep("Sell ${i}", 3), NamedStep("Sell 2", 2), NamedStep("Sell ${i}", 1)};
  EXPECT_EQ(StepNames(plan, StepInstances(plan)),
            (std::vector<std::string>{"Sell 1 [i=1]", "Sell 2 [i=2]", "Sell 3 [i=3]", "Sell 2 [i=1]",
                                      "Sell 2 [i=2] (2)", "Sell 1 [i=1] (2)"}));
}

// The cursor goes through a step repeated forever without end, and on past it when told.
TEST(StepCursor, AStepRepeatedForeverGoesOnUntilLeft) {
  // Plan order: setup Open, a two-time Sell, an endless Sell, an empty foreach and teardown Close.
  TPlan plan;
  plan.setup = {NamedStep("Open")};
  plan.steps = {NamedStep("Sell", 2), NamedStep("Sell"), NamedStep("Empty", 0, {})};
  plan.steps[1].repeatsForever = true;
  plan.steps[2].foreach = true;  // without rows: no step at all
  plan.teardown = {NamedStep("Close")};
  // Count gives no number while any step repeats forever, since the total is unbounded.
  EXPECT_EQ(TStepCursor::Count(plan), std::nullopt);
  TStepCursor cursor(plan);
  TStepNamer namer(plan);
  std::vector<std::string> names;
  // The loop stops at 1000 names. Index 0 is Open, 1 and 2 are the first loop, and from 3 on the
  // endless step: its first two names clash with the loop's and get " (2)", later ones are new.
  // Index 999 is repetition 999 - 3 + 1 = 997.
  for (int n = 0; n < 1000 && !cursor.AtEnd(); ++n, cursor.Advance()) names.push_back(namer.Name(cursor.Current()));
  ASSERT_EQ(names.size(), 1000u);
  EXPECT_EQ(names[3], "Sell [i=1] (2)");
  EXPECT_EQ(names[4], "Sell [i=2] (2)");
  EXPECT_EQ(names.back(), "Sell [i=997]");
  // LeaveStep moves past the endless step; the rowless foreach adds nothing, so the cursor lands
  // on teardown.
  cursor.LeaveStep();
  ASSERT_FALSE(cursor.AtEnd());
  EXPECT_EQ(cursor.Current().phase, TStepPhase::Teardown);
  cursor.Advance();
  EXPECT_TRUE(cursor.AtEnd());
  plan.steps[1].repeatsForever = false;
  // With the endless flag cleared: 1 setup + 2 + 1 + 0 for the empty foreach + 1 teardown = 5.
  EXPECT_EQ(TStepCursor::Count(plan), 1u + 2u + 1u + 0u + 1u);
}

// Fixed digests of known inputs pin the hex format; a file that cannot be read yields no digest
// rather than an empty string.
TEST(PlanSha256, DigestsOfKnownTexts) {
  EXPECT_EQ(quorvel::plan::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(quorvel::plan::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(quorvel::plan::FileSha256Hex("/nonexistent/terminal.qvl"), std::nullopt);
}

// Queued replies are used before the per-command default: the first two tries of Printer status
// get answers that miss "return code: 0", the third gets the emulator's default and passes.
// Passing after failing makes the step Flaky, not Passed.
TEST_F(PlanEngine, ARetriedStepThatPassesIsFlakyAndOneThatNeverPassesFails) {
  printer_->QueueHostReply(HostAnswer({}, 0, 1));
  printer_->QueueHostReply(HostAnswer({}, 0, 1));
  const TSuiteResult suite = Run(
      "steps:\n"
      "  - send: Information/Printer status\n    retry: {times: 3, every: 10ms}\n    expect: {return code: 0}\n"
      "  - send: Information/Read counters\n    retry: {times: 1}\n    expect: {return code: 5}\n");
  ASSERT_EQ(suite.steps.size(), 2u);
  EXPECT_EQ(suite.steps[0].outcome, TStepOutcome::Flaky);
  // Tries are counted with the first: the first step used 3 of its up to 4; the second, with times
  // 1, used both of its 2.
  EXPECT_EQ(suite.steps[0].attempts, 3);
  EXPECT_EQ(suite.steps[0].exchanges.size(), 3u);
  EXPECT_EQ(suite.steps[0].message, "passed at try 3");
  EXPECT_EQ(suite.steps[1].outcome, TStepOutcome::Failed);
  EXPECT_EQ(suite.steps[1].attempts, 2);
  EXPECT_EQ(suite.steps[1].message, "return code: expected 5, got 0 (Command accepted)");
}

// Setup passes, Open fails its expected return code, and without keepGoing every later main step
// is skipped whatever its own skip says; teardown still runs.
TEST_F(PlanEngine, TheFirstFailureSkipsTheRestButNotTheTeardown) {
  const std::string plan =
      "setup:\n  - send: Information/Printer status\n"
      "steps:\n"
      "  - send: Sales/Open receipt\n    expect: {return code: 2}\n"
      "  - send: Sales/Sell item\n"
      "  - send: Sales/Close receipt\n    skip: not today\n"
      "teardown:\n  - send: Sales/Close receipt\n";
  const TSuiteResult stopped = Run(plan);
  EXPECT_EQ(Outcomes(stopped), (std::vector<TStepOutcome>{TStepOutcome::Passed, TStepOutcome::Failed,
                                                         TStepOutcome::Skipped, TStepOutcome::Skipped,
                                                         TStepOutcome::Passed}));
  EXPECT_EQ(stopped.steps[2].message, "an earlier step failed");
  EXPECT_EQ(stopped.steps[4].phase, TStepPhase::Teardown);

  // keepGoing lets the failure stand alone: Sell runs and passes, and Close shows its own skip
  // reason.
  TEngineOptions keepGoing;
  keepGoing.keepGoing = true;
  const TSuiteResult all = Run(plan, keepGoing);
  EXPECT_EQ(Outcomes(all), (std::vector<TStepOutcome>{TStepOutcome::Passed, TStepOutcome::Failed,
                                                     TStepOutcome::Passed, TStepOutcome::Skipped,
                                                     TStepOutcome::Passed}));
  EXPECT_EQ(all.steps[3].message, "not today");
}

// A limit of the run ends the steps after the one under way: a step repeated forever
// ends unreported, the finite steps after it are skipped with the reason, teardown runs.
// Neither limit is an interruption.
TEST_F(PlanEngine, ALimitEndsTheStepsAStepRepeatedForeverIncludedAndTeardownRuns) {
  // Setup Open, an endless Sell, a finite status step, teardown Close.
  const std::string plan =
      "setup:\n  - send: Sales/Open receipt\n"
      "steps:\n  - send: Sales/Sell item\n    repeat: forever\n  - send: Information/Printer status\n"
      "teardown:\n  - send: Sales/Close receipt\n";
  Load(plan);
  // StepCount is -1 when the number of steps is unbounded; PlannedSteps lists the endless step
  // once, by its first repetition's name.
  EXPECT_EQ(engine_->StepCount(), -1);
  std::vector<std::string> planned;
  for (const TPlannedStep& step : engine_->PlannedSteps()) planned.push_back(step.name);
  EXPECT_EQ(planned, (std::vector<std::string>{"Sales/Open receipt", "Sales/Sell item [i=1]",
                                               "Information/Printer status", "Sales/Close receipt"}));

  // The condition: met in the stepDone of the 5th repetition, as `run --until` meets it.
  TEngineOptions options;
  int lastTotal = 0;
  // stepDone receives the result, the step's number and the total, which is -1 here. Calling
  // EndSteps inside the callback of Sell 5 ends the endless step after that repetition.
  options.stepDone = [&](const TStepResult& step, int, int total) {
    lastTotal = total;
    if (step.name == "Sales/Sell item [i=5]") engine_->EndSteps();
  };
  const TSuiteResult met = RunLoaded(options);
  EXPECT_EQ(lastTotal, -1) << "a suite without end has no total";
  // Traced: 1 setup + 5 repetitions + the status step, skipped with the condition's reason, +
  // teardown = 8.
  ASSERT_EQ(met.steps.size(), 1u + 5u + 1u + 1u);
  EXPECT_EQ(met.steps[5].name, "Sales/Sell item [i=5]");
  EXPECT_EQ(met.steps[6].outcome, TStepOutcome::Skipped);
  EXPECT_EQ(met.steps[6].message, "the run's condition was met");
  EXPECT_EQ(met.steps[7].name, "Sales/Close receipt");
  EXPECT_EQ(met.steps[7].outcome, TStepOutcome::Passed);
  EXPECT_FALSE(met.interrupted);
  EXPECT_FALSE(engine_->TimeRanOut());

  // The time: up before the first step, so only the teardown is sent; a step repeated
  // forever that never began is reported once, skipped.
  TEngineOptions late;
  // A start limit of now is already past when the run begins, so even setup is skipped; the
  // endless step that never began is reported once, and teardown alone is sent. Run replaces
  // engine_, so TimeRanOut asks the new engine.
  late.startUntil = std::chrono::steady_clock::now();
  const TSuiteResult timeUp = Run(plan, late);
  EXPECT_EQ(Outcomes(timeUp), (std::vector<TStepOutcome>{TStepOutcome::Skipped, TStepOutcome::Skipped,
                                                        TStepOutcome::Skipped, TStepOutcome::Passed}));
  EXPECT_EQ(timeUp.steps[0].message, "the run's time is up");
  EXPECT_FALSE(timeUp.interrupted);
  EXPECT_TRUE(engine_->TimeRanOut());
}

// Cancel ends a step repeated forever as it ends any other.
TEST_F(PlanEngine, CancelEndsAStepRepeatedForever) {
  // No setup here, so step number 3 in the Steps phase is the third repetition.
  Load("steps:\n  - send: Sales/Sell item\n    repeat: forever\nteardown:\n  - send: Sales/Close receipt\n");
  TEngineOptions options;
  // Cancel from inside stepDone stops the endless step after the current repetition; no skipped
  // entry is added for it, and teardown still runs.
  options.stepDone = [&](const TStepResult& step, int number, int) {
    if (number == 3 && step.phase == TStepPhase::Steps) engine_->Cancel();
  };
  const TSuiteResult suite = RunLoaded(options);
  ASSERT_EQ(suite.steps.size(), 4u) << "three repetitions, then teardown";
  EXPECT_EQ(suite.steps.back().name, "Sales/Close receipt");
  EXPECT_TRUE(suite.interrupted);
}

// Three misbehaviours: the status command is refused with a NAK, date and time gets no reply, and
// counters keeps reporting busy every 20 ms for up to 1000 reports, far longer than a 300 ms
// deadline. keepGoing runs all four steps.
TEST_F(PlanEngine, MisbehavingPrintersEndTheExchangeWithTheirError) {
  THostReply nak, silent, busy;
  nak.nak = true;
  silent.silent = true;
  busy.busyReports = 1000;
  busy.busyIntervalMs = 20;
  printer_->SetHostReplyFor("*", nak);
  printer_->SetHostReplyFor(">", silent);
  printer_->SetHostReplyFor("+", busy);
  TEngineOptions options;
  options.keepGoing = true;
  const TSuiteResult suite = Run(
      "steps:\n"
      "  - send: Information/Printer status\n    deadline: 20s\n    expect: {error: nak}\n"
      "  - send: Information/Read date and time\n    deadline: 300ms\n    expect: {error: deadline}\n"
      "  - send: Information/Read counters\n    deadline: 300ms\n    expect: {error: deadline}\n"
      "  - send: Information/Read counters\n    deadline: 300ms\n",
      options);
  ASSERT_EQ(suite.steps.size(), 4u);
  // The first three steps expect their error, so getting it is a pass.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(suite.steps[static_cast<std::size_t>(i)].outcome, TStepOutcome::Passed) << suite.steps[static_cast<std::size_t>(i)].message;
  // At 20 ms apart, a 300 ms deadline leaves room for about 15 busy reports, each timed in busyMs.
  EXPECT_GT(suite.steps[2].exchanges.at(0).busyMs.size(), 3u);
  // Same busy printer with no error expected: the deadline ends the exchange and the step fails.
  // None of these errors loses the port, so portError stays empty.
  EXPECT_EQ(suite.steps[3].outcome, TStepOutcome::Failed);
  EXPECT_EQ(suite.steps[3].message, "expected an answer, got error deadline (deadline)");
  EXPECT_EQ(suite.steps[3].error, "deadline");
  EXPECT_TRUE(suite.portError.empty());
}

// The printer closes the line in the middle of Sell's answer: Sell fails with the "closed" error,
// the port is gone, and everything after it is skipped, teardown included, since nothing can be
// sent any more.
TEST_F(PlanEngine, AHangUpLosesThePortAndSkipsWhatFollowsTeardownIncluded) {
  THostReply hangUp;
  hangUp.hangUpMidAnswer = true;
  printer_->SetHostReplyFor("B", hangUp);
  const TSuiteResult suite = Run(
      "steps:\n  - send: Sales/Open receipt\n  - send: Sales/Sell item\n  - send: Sales/Close receipt\n"
      "teardown:\n  - send: Sales/Close receipt\n");
  EXPECT_EQ(Outcomes(suite), (std::vector<TStepOutcome>{TStepOutcome::Passed, TStepOutcome::Failed,
                                                       TStepOutcome::Skipped, TStepOutcome::Skipped}));
  EXPECT_EQ(suite.steps[1].message, "expected an answer, got error closed (EFP_E_ReadTimeOut)");
  EXPECT_EQ(suite.steps[3].message, "the port was lost");
  EXPECT_NE(suite.portError.find("the line was closed"), std::string::npos) << suite.portError;
}

// A step may expect the line to close; when the port is then gone, the next step fails
// with the port's error, so that the fault is a failed step in every report.
TEST_F(PlanEngine, APortLostAfterAStepThatPassedFailsTheNextStepWithItsError) {
  // Here the hang-up is what Sell expects, so that step passes; the next step is then the one that
  // fails, its message being the port's error and portFault set.
  THostReply hangUp;
  hangUp.hangUpMidAnswer = true;
  printer_->SetHostReplyFor("B", hangUp);
  const TSuiteResult suite = Run(
      "steps:\n  - send: Sales/Open receipt\n  - send: Sales/Sell item\n    expect: {error: closed}\n"
      "  - send: Sales/Sell item\n  - send: Sales/Close receipt\n"
      "teardown:\n  - send: Sales/Close receipt\n");
  EXPECT_EQ(Outcomes(suite), (std::vector<TStepOutcome>{TStepOutcome::Passed, TStepOutcome::Passed, TStepOutcome::Failed,
                                                       TStepOutcome::Skipped, TStepOutcome::Skipped}));
  EXPECT_FALSE(suite.portError.empty());
  EXPECT_EQ(suite.steps[2].message, suite.portError);
  EXPECT_TRUE(suite.steps[2].portFault);
  EXPECT_EQ(suite.steps[3].message, "the port was lost");
}

// Sell gets no reply and waits up to its 60s deadline; the other thread cancels once two frames,
// Open and this Sell, have reached the printer.
TEST_F(PlanEngine, CancelPurgesTheExchangeSkipsTheStepsAndRunsTheTeardown) {
  THostReply silent;
  silent.silent = true;
  printer_->SetHostReplyFor("B", silent);
  TPlanEngine& engine = Load(
      "steps:\n  - send: Sales/Open receipt\n  - send: Sales/Sell item\n    deadline: 60s\n"
      "  - send: Sales/Sell item\n"
      "teardown:\n  - send: Sales/Close receipt\n");
  // engine is the reference Load returned; Cancel is called from this second thread while Run
  // blocks the test thread.
  std::thread canceller([this, &engine] {
    ASSERT_TRUE(printer_->WaitForFrames(2, 10000));  // Open receipt, then Sell item waits for its answer
    engine.Cancel();
  });
  const TSuiteResult suite = RunLoaded();
  canceller.join();
  EXPECT_TRUE(suite.interrupted);
  // The step on the line is interrupted (the printer may have done it); the next never started.
  EXPECT_EQ(Outcomes(suite), (std::vector<TStepOutcome>{TStepOutcome::Passed, TStepOutcome::Interrupted,
                                                       TStepOutcome::Skipped, TStepOutcome::Passed}));
  // The duration check proves Cancel ended the wait itself, well before the 60s deadline could.
  EXPECT_EQ(suite.steps[1].message, "interrupted");
  EXPECT_LT(suite.steps[1].durationMs, 30000);
}

// Four steps, three passed Printer status repetitions and one failing status step; with these
// options the suite counts as long.
TEST_F(PlanEngine, InALongSuiteLaterPassedStepsKeepOnlyTheirTimings) {
  TEngineOptions options;
  options.fullDetailSteps = 3;  // the suite has 4
  options.longSuiteDetail = 1;
  const TSuiteResult suite = Run("steps:\n  - send: Information/Printer status\n    repeat: 3\n"
                                 "  - send: Information/Printer status\n    expect: {return code: 9}\n", options);
  ASSERT_EQ(suite.steps.size(), 4u);
  // Only the first step keeps its frames; the second loses them and the third keeps its one
  // exchange timing but no answer lines.
  EXPECT_FALSE(suite.steps[0].frames.empty());
  EXPECT_TRUE(suite.steps[1].frames.empty());
  EXPECT_TRUE(suite.steps[2].answer.lines.empty());
  EXPECT_EQ(suite.steps[2].exchanges.size(), 1u);
  EXPECT_FALSE(suite.steps[3].frames.empty());  // a failed step keeps everything

  // With default options a four-step suite keeps frames and answer lines for every step.
  const TSuiteResult whole = Run("steps:\n  - send: Information/Printer status\n    repeat: 4\n");
  for (const auto& step : whole.steps) EXPECT_FALSE(step.frames.empty() || step.answer.lines.empty()) << step.name;
}

// A second emulator on the DGI line; only the command keyed "S" answers with frames, and every
// other DGI command gets the plain ACK the second step fails on.
TEST_F(PlanEngine, ADgiStepChecksTheAnswerFramesText) {
  TEmulator fiscal(TLine::Dgi, (folder_ / "fiscal").string());
  TDgiReply frames;
  frames.ackOnly = false;
  frames.frames = {"0005A", "0001B"};
  fiscal.SetDgiReplyFor("S", frames);
  TEngineOptions options;
  // The DGI steps go to this port, while host steps would use the fixture's emulator through
  // RunLoaded.
  options.dgiPort = fiscal.DevicePath();
  const TSuiteResult suite = Run(
      "steps:\n  - send: Fiscal port/Fiscal status\n    expect: {frames: {contains: 1B}}\n"
      "  - send: Fiscal port/Fiscal display\n    expect: {frames: {matches: \"^00\"}}\n",
      options);
  ASSERT_EQ(suite.steps.size(), 2u);
  EXPECT_EQ(suite.steps[0].outcome, TStepOutcome::Passed) << suite.steps[0].message;
  EXPECT_EQ(suite.steps[0].answer.dgiFrames.size(), 2u);
  EXPECT_EQ(suite.steps[1].outcome, TStepOutcome::Failed);  // a plain ACK has no frames
  EXPECT_EQ(suite.steps[1].message, "frames: expected one matching ^00, got no answer frame");
}

// Two engines share one read plan and one terminal model, each run on its own thread against its
// own printer.
TEST_F(PlanEngine, EnginesOnSeveralPortsRunAtOnceEachOnItsOwnThread) {
  TEmulator second(TLine::Host, (folder_ / "second").string());
  second.SetHostProtocol(THostProtocol::Extended);
  // The second printer answers the status with an answer that fails "return code: 0"; keepGoing
  // makes all 20 steps still run and fail.
  second.SetHostReplyFor("*", HostAnswer({}, 0, 1));
  std::ofstream(folder_ / "p.plan.yaml") << "terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n"
                                            "    repeat: 20\n    expect: {return code: 0}\n";
  const auto read = ReadPlanFile((folder_ / "p.plan.yaml").string());
  const quorvel::model::TIniMemory terminal(read.plan.terminalPath);
  TPlanEngine firstEngine(read.plan, terminal), secondEngine(read.plan, terminal);
  TSuiteResult firstSuite, secondSuite;
  TEngineOptions firstOptions, secondOptions;
  firstOptions.port = printer_->DevicePath();
  secondOptions.port = second.DevicePath();
  secondOptions.keepGoing = true;
  std::thread other([&] { secondSuite = secondEngine.Run(secondOptions); });
  firstSuite = firstEngine.Run(firstOptions);
  other.join();
  // 20 frames at each printer shows that neither engine wrote to the other's port.
  EXPECT_EQ(firstSuite.Count(TStepOutcome::Passed), 20);
  EXPECT_EQ(secondSuite.Count(TStepOutcome::Failed), 20);
  EXPECT_EQ(secondSuite.port, second.DevicePath());
  EXPECT_EQ(printer_->ReceivedFrames().size(), 20u);
  EXPECT_EQ(second.ReceivedFrames().size(), 20u);
}

// Engines with ports of their own on one loop the caller runs: both plans go on at the
// same time, each on its own printer, and each tells its end.
TEST_F(PlanEngine, EnginesOnOneLoopRunAtOnceEachWithItsOwnPort) {
  TEmulator second(TLine::Host, (folder_ / "second").string());
  second.SetHostProtocol(THostProtocol::Extended);
  second.SetHostReplyFor("*", HostAnswer({}, 0, 1));
  std::ofstream(folder_ / "p.plan.yaml") << "terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n"
                                            "    repeat: 20\n    expect: {return code: 0}\n";
  const auto read = ReadPlanFile((folder_ / "p.plan.yaml").string());
  const quorvel::model::TIniMemory terminal(read.plan.terminalPath);
  quorvel::platform::TQueueLoop loop;
  // Both engines are driven by one TQueueLoop; Start returns at once, and nothing proceeds until
  // the loop is run.
  TPlanEngine firstEngine(read.plan, terminal, loop), secondEngine(read.plan, terminal, loop);
  std::vector<std::string> order;  // "1:N" and "2:N" as the steps finish
  int finished = 0;
  TEngineOptions firstOptions, secondOptions;
  firstOptions.port = printer_->DevicePath();
  secondOptions.port = second.DevicePath();
  secondOptions.keepGoing = true;
  firstOptions.stepDone = [&](const TStepResult&, int number, int) { order.push_back("1:" + std::to_string(number)); };
  secondOptions.stepDone = [&](const TStepResult&, int number, int) { order.push_back("2:" + std::to_string(number)); };
  // One counter for both: the loop below runs until each engine has reported its end.
  firstOptions.finished = secondOptions.finished = [&finished] { ++finished; };
  firstEngine.Start(firstOptions);
  secondEngine.Start(secondOptions);
  // An engine already started cannot also be run with Run.
  EXPECT_THROW(firstEngine.Run(firstOptions), std::logic_error);
  // RunUntil drives the loop until both finished callbacks ran, or 30 seconds pass.
  ASSERT_TRUE(loop.RunUntil([&finished] { return finished == 2; }, std::chrono::seconds(30)));
  const TSuiteResult firstSuite = firstEngine.TakeResult(), secondSuite = secondEngine.TakeResult();
  EXPECT_EQ(firstSuite.Count(TStepOutcome::Passed), 20);
  EXPECT_EQ(secondSuite.Count(TStepOutcome::Failed), 20);
  EXPECT_EQ(secondSuite.port, second.DevicePath());
  EXPECT_EQ(printer_->ReceivedFrames().size(), 20u);
  EXPECT_EQ(second.ReceivedFrames().size(), 20u);
  // At once: the second printer's first step ends before the first printer's last.
  const auto at = [&order](const std::string& entry) { return std::find(order.begin(), order.end(), entry); };
  // The second printer's first step ending before the first printer's last shows the plans went on
  // together, not one after the other.
  EXPECT_LT(at("2:1"), at("1:20"));
}

// A DGI step with no DGI port set fails with a hint, but the host port is untouched, so with
// keepGoing the host step after it passes and portError stays empty.
TEST_F(PlanEngine, ADgiStepWithoutADgiPortFailsAloneAndTheHostStepsGoOn) {
  TEngineOptions options;
  options.keepGoing = true;
  const TSuiteResult suite = Run("steps:\n  - send: Fiscal port/Fiscal status\n  - send: Information/Printer status\n",
                                 options);
  EXPECT_EQ(Outcomes(suite), (std::vector<TStepOutcome>{TStepOutcome::Failed, TStepOutcome::Passed}));
  EXPECT_EQ(suite.steps[0].message, "no DGI port: give one with --dgi-port or \"dgi-port:\" in the plan");
  EXPECT_TRUE(suite.portError.empty());
}

// The engine is built by hand, so the plan has no deadline header; the port names a path where no
// device exists.
TEST_F(PlanEngine, APortThatCannotBeOpenedFailsTheFirstStepAndSkipsTheRest) {
  std::ofstream(folder_ / "p.plan.yaml") << "terminal: demo.qvl\nsteps:\n  - send: Sales/Open receipt\n"
                                            "  - send: Sales/Sell item\n";
  const auto read = ReadPlanFile((folder_ / "p.plan.yaml").string());
  const quorvel::model::TIniMemory terminal(read.plan.terminalPath);
  TPlanEngine engine(read.plan, terminal);
  TEngineOptions options;
  options.port = (folder_ / "none").string();
  const TSuiteResult suite = engine.Run(options);
  EXPECT_EQ(Outcomes(suite), (std::vector<TStepOutcome>{TStepOutcome::Failed, TStepOutcome::Skipped}));
  // rfind at position 0 checks that the message starts with "cannot open <port>: "; the reason
  // after it comes from the system.
  EXPECT_EQ(suite.steps[0].message.rfind("cannot open " + options.port + ": ", 0), 0u) << suite.steps[0].message;
  EXPECT_EQ(suite.portError, suite.steps[0].message);
  // An unopened port skips the rest with its own reason, different from a port lost mid-run.
  EXPECT_EQ(suite.steps[1].message, "the port could not be opened");
}

// A port whose thread or descriptor cannot be had fails alone, with the reason, while a
// run on another port goes on; once the resource is there again, the port opens.
TEST_F(PlanEngine, APortWhoseThreadOrDescriptorCannotBeHadFailsAloneWhileAnotherRuns) {
  using quorvel::platform::ResourceCalls;
  using quorvel::platform::TResourceCalls;
  // This second printer receives the port that cannot be opened; the fixture's printer keeps a run
  // going beside it.
  TEmulator second(TLine::Host, (folder_ / "second").string());
  second.SetHostProtocol(THostProtocol::Extended);
  std::ofstream(folder_ / "p.plan.yaml") << "terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n"
                                            "    repeat: 10\n    expect: {return code: 0}\n";
  const auto read = ReadPlanFile((folder_ / "p.plan.yaml").string());
  const quorvel::model::TIniMemory terminal(read.plan.terminalPath);
  struct TCase {
    const char* name;
    void (*fail)(TResourceCalls& calls);
    const char* reason;
  };
  // Each case swaps one system call in ResourceCalls for one that fails: starting the port's
  // thread throws with EAGAIN, opening the device returns -1 with EMFILE, creating the wake
  // descriptor returns -1 with ENFILE. The comma expressions set errno before yielding -1, so the
  // engine's message carries the system's text for that code.
  const TCase cases[] = {
      {"no thread",
       [](TResourceCalls& calls) {
         calls.startThread = [](std::function<void()>) -> std::thread {
           throw std::system_error(EAGAIN, std::generic_category(), "thread");
         };
       },
       "no thread could be started for it (Resource temporarily unavailable)"},
      {"no descriptor for the device",
       [](TResourceCalls& calls) { calls.open = [](const char*, int) { return errno = EMFILE, -1; }; },
       "Too many open files"},
      {"no wake descriptor",
       [](TResourceCalls& calls) { calls.eventfd = [](unsigned int, int) { return errno = ENFILE, -1; }; },
       "Too many open files in system"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The other port is open and under way before the resource runs out.
    TPlanEngine running(read.plan, terminal);
    TEngineOptions runningOptions;
    runningOptions.port = printer_->DevicePath();
    std::promise<void> firstStep;
    runningOptions.stepDone = [&firstStep](const TStepResult&, int number, int) {
      if (number == 1) firstStep.set_value();
    };
    TSuiteResult runningSuite;
    std::thread other([&] { runningSuite = running.Run(runningOptions); });
    firstStep.get_future().wait();

    // The calls are replaced for the whole process, so they are saved first and put back right
    // after the refused run, before the next engine opens anything.
    const TResourceCalls saved = ResourceCalls();
    c.fail(ResourceCalls());
    TPlanEngine refused(read.plan, terminal);
    TEngineOptions options;
    options.port = second.DevicePath();
    const TSuiteResult suite = refused.Run(options);
    ResourceCalls() = saved;
    other.join();

    // All 10 steps are reported: the first fails with the opening error, the other 9 are skipped.
    ASSERT_EQ(suite.steps.size(), 10u);
    EXPECT_EQ(suite.steps[0].outcome, TStepOutcome::Failed);
    EXPECT_EQ(suite.steps[0].message, "cannot open " + second.DevicePath() + ": " + c.reason);
    EXPECT_EQ(suite.portError, suite.steps[0].message);
    EXPECT_EQ(suite.Count(TStepOutcome::Skipped), 9);
    // The run already under way on the other port finished all its steps while the opening failed.
    EXPECT_EQ(runningSuite.Count(TStepOutcome::Passed), 10);
    // Nothing of the failed opening holds the device.
    TPlanEngine again(read.plan, terminal);
    // With the calls restored, a new engine opens the same device, so the failed attempt left
    // nothing holding it.
    EXPECT_EQ(again.Run(options).Count(TStepOutcome::Passed), 10);
  }
  // Only the three successful runs reached the second printer, 3 × 10 = 30 frames; the refused
  // runs sent nothing.
  EXPECT_EQ(second.ReceivedFrames().size(), 30u);
}

}  // namespace
