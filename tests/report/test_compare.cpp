// SPDX-License-Identifier: MIT
// Two runs compared: the U test against an independent implementation's p-values, a
// JSON run report read back as the run it was written from, the refusals of files that
// are not run reports, each kind of answer change, port matching and the timing rows.
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/tempfolder.h"
#include "report/compare.h"
#include "report/mannwhitney.h"
#include "report/reports.h"
#include "report/runfixture.h"

#ifndef QUORVEL_UTEST_FIXTURE
#error "QUORVEL_UTEST_FIXTURE must name the file of p-values"
#endif

namespace quorvel::report {
namespace {

using reporttest::RunOf;
using reporttest::ShortSuite;
using testing::TTempFolder;

// ---- the U test ----

TEST(UTest, PValuesAgreeWithAnIndependentImplementation) {
  // Each fixture case holds the samples a and b with the method name, U and two-sided p expected
  // for them; the #error above stops the build when no fixture path is given.
  std::ifstream in(QUORVEL_UTEST_FIXTURE);
  const nlohmann::json fixture = nlohmann::json::parse(in);
  // At least eight cases are required, so an empty or cut-down fixture cannot pass by running no
  // checks.
  ASSERT_GE(fixture.at("cases").size(), 8u);
  for (const auto& item : fixture.at("cases")) {
    SCOPED_TRACE(item.at("name").get<std::string>());
    const auto test = MannWhitneyU(item.at("a").get<std::vector<double>>(), item.at("b").get<std::vector<double>>());
    ASSERT_TRUE(test.has_value());
    EXPECT_STREQ(UTestMethodName(test->method), item.at("method").get<std::string>().c_str());
    EXPECT_DOUBLE_EQ(test->u, item.at("u").get<double>());
    const double expected = item.at("p").get<double>();
    // The tolerance is relative to the expected p but never below 1e-15: a p of 0.3 may differ by
    // 3e-10, while a p of 1e-20 is held to 1e-15 rather than to a meaningless 1e-29.
    EXPECT_NEAR(test->p, expected, 1e-9 * std::max(expected, 1e-6)) << "p " << test->p << " expected " << expected;
  }
}

TEST(UTest, EmptyOrNanSamplesAreNotTested) {
  // MannWhitneyU gives an empty optional, which EXPECT_FALSE reads as false, when either sample is
  // empty or holds a NaN.
  EXPECT_FALSE(MannWhitneyU({}, {1, 2}));
  EXPECT_FALSE(MannWhitneyU({1, 2}, {}));
  EXPECT_FALSE(MannWhitneyU({1, NAN}, {1, 2}));
  // The exact distribution's smallest two-sided p with 50 a side: every arrangement counted.
  std::vector<double> low, high;
  // The comma operator fills both samples in one pass: low is 0..49 and high is 100..149, so every
  // value of A lies below every value of B, the most extreme arrangement there is.
  for (int i = 0; i < 50; ++i) low.push_back(i), high.push_back(100 + i);
  const auto apart = MannWhitneyU(low, high);
  ASSERT_TRUE(apart);
  EXPECT_EQ(apart->method, TUTestMethod::Exact);
  // Only the two fully separated arrangements, one in each direction, are this extreme, so p is 2
  // / C(100, 50), about 2e-29; the absolute tolerance of 1e-40 is far below that.
  EXPECT_NEAR(apart->p, 2 / 1.0089134454556418e29, 1e-40);  // 2 / C(100, 50)
}

// ---- reading a run report ----

void ExpectSameDigest(const TDigestRun& got, const TDigestRun& want) {
  // A failed ASSERT returns from this helper only; the size checks stop it before any index below
  // can run past the shorter digest.
  ASSERT_EQ(got.suites.size(), want.suites.size());
  for (std::size_t s = 0; s < want.suites.size(); ++s) {
    const TDigestSuite& g = got.suites[s];
    const TDigestSuite& w = want.suites[s];
    EXPECT_EQ(g.plan, w.plan);
    EXPECT_EQ(g.port, w.port);
    EXPECT_EQ(g.terminal, w.terminal);
    EXPECT_EQ(g.terminalSha256, w.terminalSha256);
    ASSERT_EQ(g.steps.size(), w.steps.size());
    for (std::size_t i = 0; i < w.steps.size(); ++i) {
      SCOPED_TRACE(w.steps[i].name);
      const TDigestStep& a = g.steps[i];
      const TDigestStep& b = w.steps[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.command, b.command);
      EXPECT_EQ(a.outcome, b.outcome);
      EXPECT_EQ(a.answered, b.answered);
      EXPECT_EQ(a.error, b.error);
      EXPECT_EQ(a.printerWord, b.printerWord);
      EXPECT_EQ(a.fiscalWord, b.fiscalWord);
      EXPECT_EQ(a.returnCode, b.returnCode);
      EXPECT_EQ(a.returnCodeDescription, b.returnCodeDescription);
      ASSERT_EQ(a.panels.size(), b.panels.size());
      for (std::size_t p = 0; p < b.panels.size(); ++p) {
        EXPECT_EQ(a.panels[p].word, b.panels[p].word);
        EXPECT_EQ(a.panels[p].number, b.panels[p].number);
        EXPECT_EQ(a.panels[p].text, b.panels[p].text);
      }
      ASSERT_EQ(a.values.size(), b.values.size());
      for (std::size_t v = 0; v < b.values.size(); ++v) {
        EXPECT_EQ(a.values[v].caption, b.values[v].caption);
        EXPECT_EQ(a.values[v].value, b.values[v].value);
      }
      // The answer times are compared with ==, so they must come back bit for bit, not
      // approximately.
      EXPECT_EQ(a.answerTimesMs, b.answerTimesMs);
      EXPECT_EQ(a.ignore, b.ignore);
    }
  }
}

// Two identical suites on two ports, where only the first suite's first step carries an ignore
// list, so a round trip must keep per-step ignores apart by port.
plan::TRunResult TwoPortRun() {
  plan::TSuiteResult first = ShortSuite("/dev/ttyUSB0");
  first.steps[0].compareIgnore = {"Receipt number"};
  return RunOf({first, ShortSuite("/dev/ttyUSB1")});
}

// A change is written with its sign and one decimal; one that rounds to nothing reads
// "+0.0%" whichever side of zero it was on, never "-0.0%".
TEST(CompareRuns, ChangePercentTextHasNoNegativeZero) {
  // A nullopt percent is written as "-". The sign follows the rounded value, not the raw one:
  // -0.04 rounds to 0.0 and reads "+0.0%", while -0.06 rounds to -0.1 and keeps its minus.
  const struct {
    std::optional<double> percent;
    char decimalPoint;
    const char* text;
  } cases[] = {{std::nullopt, '.', "-"},  {0.0, '.', "+0.0%"},    {-0.0, '.', "+0.0%"},   {-0.04, '.', "+0.0%"},
               {0.04, '.', "+0.0%"},      {-0.06, '.', "-0.1%"},   {12.34, '.', "+12.3%"}, {-25.0, ',', "-25,0%"}};
  for (const auto& c : cases) {
    // The streamed -1 only marks the nullopt case in a failure message.
    EXPECT_EQ(ChangePercentText(c.percent, c.decimalPoint), c.text) << (c.percent ? *c.percent : -1);
  }
}

TEST(ReadRunReport, AReportReadsBackAsTheRunItWasWrittenFrom) {
  const TTempFolder folder("quorvel-compare-test");
  const plan::TRunResult run = TwoPortRun();
  {
    std::ofstream out(folder.File("run.json"), std::ios::binary);
    WriteJson(run, out);
  }
  const TDigestRun read = ReadRunReport(folder.File("run.json"));
  EXPECT_EQ(read.source, folder.File("run.json"));
  // The in-memory digest is given the source "memory"; ExpectSameDigest does not compare sources,
  // which is why the read source is checked on its own just above.
  ExpectSameDigest(read, DigestOfRun(run, "memory"));
  // The printer's bytes are compared as the report has them, so a run on screen and its
  // own saved report have no differences.
  const TComparison same = CompareRuns(read, DigestOfRun(run, "memory"), {});
  EXPECT_TRUE(same.changes.empty());
  EXPECT_TRUE(same.warnings.empty());
  for (const TTimingRow& row : same.timing) EXPECT_FALSE(row.significant) << row.command;
}

// Every case must throw TReportReadError whose message begins with the path, ": " and the reason,
// on a single line; text after the reason, such as a parser's detail, is allowed.
TEST(ReadRunReport, RefusesWhatIsNotARunReportWithTheReason) {
  const TTempFolder folder("quorvel-compare-test");
  std::ostringstream good;
  WriteJson(RunOf({ShortSuite()}), good);
  const std::string report = good.str();
  std::string badOutcome = report;
  // 18 is the length of "outcome":"passed" with its quotes, so only the first step's outcome is
  // swapped for a word a run report never writes.
  badOutcome.replace(badOutcome.find("\"outcome\":\"passed\""), 18, "\"outcome\":\"great\"");
  std::string badWord = report;
  // +14 skips over "fiscalWord":" to the word's own text; its first four characters become 00G0,
  // and G is not a hex digit.
  badWord.replace(badWord.find("\"fiscalWord\":\"") + 14, 4, "00G0");  // the first step's
  const struct {
    const char* name;
    std::string content;  // "" with `folder`: the path is a folder; nullopt-like "-": no file
    std::string why;
  } cases[] = {
      {"no such file", "-", "cannot read it: No such file or directory"},
      {"empty", "", "not JSON (at byte 0): The document is empty."},
      {"cut short", report.substr(0, report.size() / 2), "not JSON"},
      {"another kind of JSON", "{\"format\":\"quorvel-compare\",\"version\":1,\"suites\":[]}", "not a run report"},
      {"an array", "[1,2,3]", "not a run report"},
      {"no format", "{\"suites\":[{\"steps\":[{}]}]}", "not a run report"},
      {"unknown outcome", badOutcome, "step 1 of suite 1 is not as a run report writes it: unknown outcome \"great\""},
      {"bad status word", badWord, "step 1 of suite 1 is not as a run report writes it: a status word"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const std::string path = folder.File(std::string(item.name) + ".json");
    // The "-" case writes nothing, so the path does not exist when it is read.
    if (item.content != "-") testing::WriteBytes(path, item.content);
    try {
      ReadRunReport(path);
      // Reached only when no exception is thrown; any exception of another type escapes the try
      // and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const TReportReadError& error) {
      // rfind(prefix, 0) == 0 is a starts-with test: it matches only at position 0.
      EXPECT_EQ(std::string(error.what()).rfind(path + ": " + item.why, 0), 0u) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
    }
  }
  try {
    // A folder cannot be read as a file; only "cannot read it" is checked, since the rest of the
    // message may vary.
    ReadRunReport(folder.Path().string());
    ADD_FAILURE() << "read a folder";
  } catch (const TReportReadError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot read it"), std::string::npos) << error.what();
  }
}

// ---- answers ----

TDigestStep* Find(TDigestRun& run, const std::string& name) {
  // Returns the first step with that name across every suite, or nullptr; callers dereference the
  // result directly, so each name they use must exist in the run.
  for (TDigestSuite& suite : run.suites)
    for (TDigestStep& step : suite.steps)
      if (step.name == name) return &step;
  return nullptr;
}

// One Line() text for each change, in the order CompareRuns listed them.
std::vector<std::string> Lines(const TComparison& comparison) {
  std::vector<std::string> lines;
  for (const TAnswerChange& change : comparison.changes) lines.push_back(change.Line());
  return lines;
}

TEST(CompareRuns, EachKindOfAnswerChangeIsOneLine) {
  // B starts as an exact copy of A, and each edit below produces one kind of change.
  const TDigestRun a = DigestOfRun(RunOf({ShortSuite()}), "a.json");
  TDigestRun b = a;
  b.source = "b.json";
  // Receipt number is ignored through B's own step ignore list, set further down, so its line
  // appears with "(ignored)".
  Find(b, "Open a receipt")->values[0].value = "0002";
  // Item total is ignored for every step through options.ignore, so this change is also listed as
  // ignored.
  Find(b, "Sell item [i=1]")->values[0].value = "1.49";
  TDigestStep& second = *Find(b, "Sell item [i=2]");
  second.outcome = plan::TStepOutcome::Failed;
  second.returnCode = 2;
  second.returnCodeDescription = "Field out of range";
  second.fiscalWord = 0x2000;
  // A new panel text shows on the fiscal word's line: added texts are marked + and removed ones -.
  second.panels[0].text = "Fiscal memory nearly full";
  Find(b, "Close receipt")->answered = true;
  // Removing Print report leaves it in A only, and appending a renamed copy of the first step
  // leaves Open another in B only; the two "only in" lines come after all the changed steps.
  std::erase_if(b.suites[0].steps, [](const TDigestStep& step) { return step.name == "Print report"; });
  b.suites[0].steps.push_back(a.suites[0].steps[0]);
  b.suites[0].steps.back().name = "Open another";
  // The ignore list is set only on B's step, and that alone is enough for the Receipt number
  // change to be shown as ignored.
  b.suites[0].steps[0].ignore = {"Receipt number"};

  TCompareOptions options;
  options.ignore = {"Item total"};
  const TComparison comparison = CompareRuns(a, b, options);
  EXPECT_EQ(Lines(comparison),
            (std::vector<std::string>{
                "Open a receipt \xC2\xB7 Receipt number: 0001 \xE2\x86\x92 0002 (ignored)",
                "Sell item [i=1] \xC2\xB7 Item total: 1.50 \xE2\x86\x92 1.49 (ignored)",
                "Sell item [i=2] \xC2\xB7 outcome: flaky \xE2\x86\x92 failed",
                "Sell item [i=2] \xC2\xB7 return code: 0 (Command accepted) \xE2\x86\x92 2 (Field out of range)",
                "Sell item [i=2] \xC2\xB7 fiscal 1000 \xE2\x86\x92 2000: +Fiscal memory nearly full, -Fiscal memory ok",
                "Close receipt \xC2\xB7 answer: no answer (deadline) \xE2\x86\x92 answered",
                "Open another (Sales/Open receipt): only in B",
                "Print report (Information/Printer status): only in A",
            }));
  EXPECT_EQ(comparison.CountOf(TChangeKind::Answer), 1);  // the ignored ones do not count
  // Both steps that are in one run only are counted as Missing.
  EXPECT_EQ(comparison.CountOf(TChangeKind::Missing), 2);
  // Fails is true when a counted change has one of the given kinds; the returned status changes
  // above supply a Status change.
  EXPECT_TRUE(comparison.Fails({TChangeKind::Status}));
  // A and B have the same answer times, so no Slower or Faster change exists.
  EXPECT_FALSE(comparison.Fails({TChangeKind::Slower, TChangeKind::Faster}));
  EXPECT_TRUE(comparison.warnings.empty());
}

// The two single-port runs match although their port names differ; a different plan and a
// different terminal hash are only warnings, never changes.
TEST(CompareRuns, PortsMatchByNameOrAsTheOnlyOneOnEachSide) {
  const TDigestRun one = DigestOfRun(RunOf({ShortSuite("/dev/ttyUSB0")}), "a.json");
  TDigestRun other = DigestOfRun(RunOf({ShortSuite("/dev/ttyS3")}), "b.json");
  other.suites[0].plan = "shop-v2";
  other.suites[0].terminalSha256 = "0123456789abcdef";
  const TComparison single = CompareRuns(one, other, {});
  // Lines(single).front() is only streamed when the check fails, and then there is at least one
  // line.
  EXPECT_TRUE(single.changes.empty()) << Lines(single).front();
  // The hashes are shown cut to their first 12 characters: 0123456789abcdef is written as
  // 0123456789ab.
  EXPECT_EQ(single.warnings, (std::vector<std::string>{
                                 "different plans: shop in A, shop-v2 in B",
                                 "different terminal files: plans/demo.qvl (SHA-256 9f86d081884c) in A, "
                                 "plans/demo.qvl (SHA-256 0123456789ab) in B"}));

  const TDigestRun two = DigestOfRun(TwoPortRun(), "two.json");
  TDigestRun twoChanged = two;
  // The change is on suite 1, /dev/ttyUSB1. With two ports each line is prefixed by its port in
  // brackets; single-port lines, as in the test above, have no prefix.
  twoChanged.suites[1].steps[0].values[0].value = "0009";
  const TComparison byName = CompareRuns(two, twoChanged, {});
  EXPECT_EQ(Lines(byName), (std::vector<std::string>{
                               "[/dev/ttyUSB1] Open a receipt \xC2\xB7 Receipt number: 0001 \xE2\x86\x92 0009"}));
  TCompareOptions onlyFirst;
  // options.port limits the comparison to one port, so the change made on /dev/ttyUSB1 is not
  // seen.
  onlyFirst.port = "/dev/ttyUSB0";
  EXPECT_TRUE(CompareRuns(two, twoChanged, onlyFirst).changes.empty());

  onlyFirst.port = "/dev/ttyACM0";
  try {
    CompareRuns(two, twoChanged, onlyFirst);
    ADD_FAILURE() << "compared an unknown port";
  } catch (const TCompareError& error) {
    // An unknown port throws TCompareError, naming the run's source and listing its ports.
    EXPECT_STREQ(error.what(), "no port /dev/ttyACM0 in two.json (its ports: /dev/ttyUSB0, /dev/ttyUSB1)");
  }
  // A port in one run only: its steps are listed as such.
  const TComparison missing = CompareRuns(two, one, {});
  EXPECT_EQ(missing.CountOf(TChangeKind::Missing), static_cast<int>(two.suites[1].steps.size()));
}

// ---- timing ----

TDigestRun TimedRun(const std::vector<std::pair<std::string, std::vector<double>>>& commands) {
  // A single suite with one answered step per time, named "command [n]" counting from 1, each
  // holding one answer time; commands appear in the order given.
  TDigestRun run;
  TDigestSuite& suite = run.suites.emplace_back();
  for (const auto& [command, times] : commands) {
    for (std::size_t i = 0; i < times.size(); ++i) {
      TDigestStep step;
      step.name = command + " [" + std::to_string(i + 1) + "]";
      step.command = command;
      step.answered = true;
      step.answerTimesMs = {times[i]};
      suite.steps.push_back(step);
    }
  }
  return run;
}

std::vector<double> Around(double centre, std::size_t count) {
  std::vector<double> times;
  // Values cycle through centre-0.3 to centre+0.3 in steps of 0.1, repeating every seven:
  // Around(20, 8) gives 19.7, 19.8, ..., 20.3, 19.7.
  for (std::size_t i = 0; i < count; ++i) times.push_back(centre + 0.1 * static_cast<double>(i % 7) - 0.3);
  return times;
}

// Eight answers a side is below the threshold, yet a change percent is still reported. A
// significant change needs at least minChangePercent, and the 0.5 against 0.6 ms case is 20% but
// only 0.1 ms, under the 1 ms floor shown in the text header.
TEST(CompareRuns, TimingRowsTestOnlyWithEnoughAnswersAndMarkSignificantChanges) {
  const struct {
    const char* name;
    std::vector<double> a, b;
    double minChange;
    bool tooFew, significant;
    double changePercent;
  } cases[] = {
      {"eight a side are too few", Around(10, 8), Around(30, 8), 5, true, false, 200},
      {"twenty ms slower", Around(20, 12), Around(40, 12), 5, false, true, 100},
      {"faster", Around(40, 9), Around(20, 9), 5, false, true, -50},
      {"significant but below the least change", Around(100, 30), Around(103, 30), 5, false, false, 3},
      {"the same times", Around(10, 20), Around(10, 20), 0, false, false, 0},
      {"a tenth of a millisecond is noise, however many percent", std::vector<double>(30, 0.5),
       std::vector<double>(30, 0.6), 5, false, false, 20},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TCompareOptions options;
    options.minChangePercent = item.minChange;
    const TComparison comparison =
        CompareRuns(TimedRun({{"Sales/Sell item", item.a}}), TimedRun({{"Sales/Sell item", item.b}}), options);
    ASSERT_EQ(comparison.timing.size(), 1u);
    const TTimingRow& row = comparison.timing[0];
    EXPECT_EQ(row.tooFew, item.tooFew);
    // A U test result is present exactly when there are enough answers.
    EXPECT_EQ(row.test.has_value(), !item.tooFew);
    EXPECT_EQ(row.significant, item.significant);
    ASSERT_TRUE(row.changePercent);
    // The change percent is checked only to within 1.5 points, because Around's medians sit near
    // the centre, not on it.
    EXPECT_NEAR(*row.changePercent, item.changePercent, 1.5);
    // Only a significant rise counts as Slower and only a significant fall as Faster; an
    // insignificant change counts as neither.
    EXPECT_EQ(comparison.CountOf(TChangeKind::Slower), item.significant && item.changePercent > 0 ? 1 : 0);
    EXPECT_EQ(comparison.CountOf(TChangeKind::Faster), item.significant && item.changePercent < 0 ? 1 : 0);
  }
}

// Evenly spread from `low` to `high`: a run whose own answer times vary that much.
std::vector<double> Spread(double low, double high, std::size_t count) {
  std::vector<double> times;
  // Inclusive of both ends, so count must be at least 2: Spread(10, 30, 20) steps by 20/19, about
  // 1.05 ms.
  for (std::size_t i = 0; i < count; ++i) times.push_back(low + (high - low) * static_cast<double>(i) / static_cast<double>(count - 1));
  return times;
}

// A run's own spread wider than the least change that counts makes the test weak; every
// view says so, naming the commands.
TEST(CompareRuns, ARunsOwnSpreadWiderThanTheLeastChangeMakesTheTestWeak) {
  // A run is weak when its own spread is wider than the least change that counts (5% by default,
  // so 10 ms at 200 ms); the 198..206 ms spread stays inside that. Too few answers are never weak,
  // since no test is made on them.
  const struct {
    const char* name;
    std::vector<double> a, b;
    bool weak;
  } cases[] = {
      {"tight answers", Around(20, 12), Around(40, 12), false},
      {"a busy machine's A", Spread(10, 30, 20), Around(20, 20), true},
      {"a busy machine's B", Around(200, 20), Spread(150, 250, 20), true},
      {"spread within the least change (5% of 200 ms)", Spread(198, 206, 20), Spread(198, 206, 20), false},
      {"too few to test", Spread(10, 30, 8), Spread(10, 30, 8), false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const TComparison comparison =
        CompareRuns(TimedRun({{"Sales/Sell item", item.a}}), TimedRun({{"Sales/Sell item", item.b}}), {});
    ASSERT_EQ(comparison.timing.size(), 1u);
    EXPECT_EQ(comparison.timing[0].weak, item.weak);
    // WeakTimingNote gives a note only when some timing row is weak.
    const auto note = WeakTimingNote(comparison);
    EXPECT_EQ(note.has_value(), item.weak);
    std::ostringstream text, json, html;
    WriteComparisonText(comparison, text);
    WriteComparisonJson(comparison, json);
    WriteComparisonHtml(comparison, html);
    // The JSON writes "weak" for every row, with one space after the colon.
    EXPECT_NE(json.str().find(std::string("\"weak\": ") + (item.weak ? "true" : "false")), std::string::npos);
    if (!note) continue;
    EXPECT_TRUE(note->starts_with("note: the runs' own answer times spread wider (interquartile range up to "));
    EXPECT_TRUE(note->ends_with("so the test is weak for Sales/Sell item: compare runs made on a quiet machine"));
    // In the text view the note stands on a line of its own.
    EXPECT_NE(text.str().find("\n" + *note + "\n"), std::string::npos) << text.str();
    EXPECT_NE(html.str().find("so the test is weak for Sales/Sell item"), std::string::npos);
  }
}

TEST(CompareRuns, TheGeometricMeanRowTakesTheMediansOfCommandsAnsweredInBoth) {
  // Only one and two are answered in both runs. Their medians are 10 and 40 in A and 40 and 10 in
  // B, so both geometric means are sqrt(400) = 20 and the change is 0; gone and new are left out
  // of the mean.
  const TComparison comparison = CompareRuns(
      TimedRun({{"A/one", {10}}, {"A/two", {40}}, {"A/gone", {7}}}),
      TimedRun({{"A/two", {10}}, {"A/one", {40}}, {"A/new", {3}}}), {});
  // All four commands get a row: those of B in B's order, then those found in A only.
  ASSERT_EQ(comparison.timing.size(), 4u);
  EXPECT_EQ(comparison.timing[0].command, "A/two");  // in the order of B
  EXPECT_EQ(comparison.timing[3].command, "A/gone");
  ASSERT_TRUE(comparison.geomeanA && comparison.geomeanB && comparison.geomeanChangePercent);
  EXPECT_DOUBLE_EQ(*comparison.geomeanA, 20);
  EXPECT_DOUBLE_EQ(*comparison.geomeanB, 20);
  EXPECT_NEAR(*comparison.geomeanChangePercent, 0, 1e-9);
}

// ---- written out ----

TEST(ComparisonText, ChangedAnswersFirstThenOneTimingRowPerCommand) {
  TDigestRun a = TimedRun({{"Sales/Sell item", Around(20, 12)}, {"Sales/Open receipt", {5}}});
  TDigestRun b = TimedRun({{"Sales/Sell item", Around(40, 12)}, {"Sales/Open receipt", {5}}});
  a.source = "a.json", b.source = "b.json";
  // Step 0 of B is Sales/Sell item [1]; its failed outcome is the one answer change.
  b.suites[0].steps[0].outcome = plan::TStepOutcome::Failed;
  std::ostringstream text;
  WriteComparisonText(CompareRuns(a, b, {}), text);
  // A median of 12 times averages the middle two, 19.95 and 39.95 ms, so the change is 39.95/19.95
  // - 1, about +100.3%. p95 is the 12th of 12 by nearest rank, 20.3 ms. The geometric means are
  // sqrt(19.95*5), about 10.0, and sqrt(39.95*5), about 14.1, giving +41.5%; a single answer a
  // side is too few to test.
  EXPECT_EQ(text.str(),
            "A: a.json\nB: b.json\n"
            "\nAnswers: 1 change\n"
            "  Sales/Sell item [1] \xC2\xB7 outcome: passed \xE2\x86\x92 failed\n"
            "\nAnswer times (* significant: p < 0.05, |change| >= 5% and >= 1 ms):\n"
            "  command              n A   n B   median A   median B   change      p95 A      p95 B  p (U test)\n"
            // p as scipy's mannwhitneyu gives it for these times: 3.517874789070032e-05
            "* Sales/Sell item       12    12    19.9 ms    40.0 ms  +100.3%    20.3 ms    40.3 ms  3.52e-05 (normal)  slower\n"
            "  Sales/Open receipt     1     1     5.0 ms     5.0 ms    +0.0%     5.0 ms     5.0 ms  too few to test\n"
            "  geometric mean                    10.0 ms    14.1 ms   +41.5%\n"
            "\n1 answer change, 0 steps in one run only, 1 significant slowdown, 0 significant speed-ups\n");
}

}  // namespace
}  // namespace quorvel::report
