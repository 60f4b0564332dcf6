// SPDX-License-Identifier: MIT
#pragma once
// Two plan runs side by side: what changed from run A (the baseline) to run B, answer by
// answer and in timing. Steps are matched by name and command on the same port; answers
// by outcome, return code, status words and answer fields (by caption); the answer times
// of each command by a two-sided Mann-Whitney U test. `quorvel-cli compare` and the plan
// window both call CompareRuns and show its TComparison. Qt-free.
//
// A run comes either from a JSON run report (ReadRunReport, which keeps only what a
// comparison needs, so two reports of 100,000 steps fit in well under 300 MiB) or from
// a run in memory (DigestOfRun).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plan/planresult.h"
#include "report/mannwhitney.h"

namespace quorvel::report {

// ---- a run as the comparison sees it ----

struct TDigestStep {
  std::string name;     // unique within its suite
  std::string command;  // GROUP/COMMAND
  plan::TStepOutcome outcome = plan::TStepOutcome::Passed;
  bool answered = false;
  std::string error;    // the exchange's error name when it ended without an answer
  std::uint16_t printerWord = 0;
  std::uint16_t fiscalWord = 0;
  std::uint16_t returnCode = 0;
  std::string returnCodeDescription;
  std::vector<plan::TPanelRecord> panels;  // colours unused
  std::vector<plan::TAnswerValue> values;  // text types unused
  std::vector<double> answerTimesMs;       // one per answered exchange (retries too)
  std::vector<std::string> ignore;         // the step's answer captions left out of the verdict
};

struct TDigestSuite {
  std::string plan;
  std::string port;
  std::string terminal;
  std::string terminalSha256;
  std::vector<TDigestStep> steps;
};

struct TDigestRun {
  std::string source;  // the report's path, or what the window calls the run on screen
  std::vector<TDigestSuite> suites;
  // False for a run read from its event stream, which has each step's outcome, return
  // code and answer times but not its status words, answer fields or terminal file:
  // those are then not compared.
  bool answerDetails = true;
};

// Why a file is not a usable run report; what() is one line for the user, naming the file.
class TReportReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a JSON run report (as WriteJson writes it) from `path`, step by step, keeping
// only what a comparison needs (no frames, no answer lines). Texts are kept as the
// report has them (already readable). Throws TReportReadError for a file that cannot be
// read, is not JSON, or is not a run report ("format": "quorvel-run"), with the reason.
// A file that begins as an event stream does (run --events, JSON Lines) is read as one,
// line by line (answerDetails false); a line that is not JSON, lacks what the digest
// takes or has it of the wrong type, and a last line without its end (torn) are refused
// the same way, naming the line.
TDigestRun ReadRunReport(const std::string& path);

// Both reports, read at the same time (reading is most of a comparison's work). Throws
// as ReadRunReport does, for A's problem when both have one.
std::pair<TDigestRun, TDigestRun> ReadRunReports(const std::string& pathA, const std::string& pathB);

// The same digest of a run in memory; texts go through ReadableText as a report
// writes them, so a run compares with its own saved report without differences.
TDigestRun DigestOfRun(const plan::TRunResult& run, std::string source);

// ---- the comparison ----

enum class TChangeKind {
  Outcome,     // "outcome"
  ReturnCode,  // "return-code"
  Status,      // "status"
  Answer,      // "answer": an answer field, or an answer that came or went
  Missing,     // "missing": a step only in one of the runs
  Slower,      // "slower": a significant slowdown of a command
  Faster,      // "faster": a significant speed-up
};
const char* ChangeKindName(TChangeKind kind);
std::optional<TChangeKind> ChangeKindFromName(const std::string& name);
// The kinds that fail a comparison unless told otherwise: outcome, return-code, status,
// answer, slower.
std::vector<TChangeKind> DefaultFailKinds();

struct TCompareOptions {
  // Only this port ("" every port). With one port in each run the two match whatever
  // their names; otherwise ports match by name.
  std::string port;
  double alpha = 0.05;             // significance level of the U test, (0, 1)
  double minChangePercent = 5;     // |Δ| of the medians at least this for a significant change
  double minChangeMs = 1;          // and at least this many milliseconds: a busy machine's noise
  std::vector<std::string> ignore;  // answer captions left out of the verdict everywhere
};

// One change of an answer, or a step found in one run only.
struct TAnswerChange {
  TChangeKind kind = TChangeKind::Answer;
  std::string port;     // the port's name in B (in A for a step only in A)
  std::string step;
  std::string command;
  std::string what;     // "outcome", "return code", "fiscal", "printer", the caption, "answer"
  std::string before;   // as A had it ("" for a step only in B)
  std::string after;    // as B has it
  std::string detail;   // status: "+Text, -Text" of the status texts gained and lost; missing: "only in A"
  bool ignored = false; // an answer field the user or the plan asked to leave out
  std::string Line() const;  // "Sales/Close receipt · Change: 12.50 → 12.49 (ignored)"
};

// The answer times of one command in both runs.
struct TTimingRow {
  std::string command;  // "[PORT] GROUP/COMMAND" when more than one port pair is compared
  std::vector<double> a, b;  // sorted
  double medianA = 0, medianB = 0, p95A = 0, p95B = 0;
  std::optional<double> changePercent;  // (median B - median A) / median A; none when median A is 0
  std::optional<TUTest> test;           // none with too few samples
  bool tooFew = false;                  // fewer than kLeastSamples on a side
  bool significant = false;             // p < alpha and |Δ| >= the minimum change
  double iqrA = 0, iqrB = 0;            // the interquartile ranges: each run's own spread
  // Tested, but a run's own spread is wider than the least change that counts, so that
  // the verdict says more of the machine's load than of the printer.
  bool weak = false;
};

// Below this many answer times on a side a command's timing is not tested.
inline constexpr std::size_t kLeastSamples = 9;

struct TComparison {
  std::string sourceA, sourceB;
  std::vector<std::string> warnings;        // different plans or terminal files
  std::vector<TAnswerChange> changes;       // by port and step order of B, then steps only in A
  std::vector<TTimingRow> timing;           // in the order the commands first ran in B
  // The geometric mean of the medians over the commands answered in both runs.
  std::optional<double> geomeanA, geomeanB, geomeanChangePercent;
  TCompareOptions options;

  // Whether anything of these kinds changed (ignored answer fields do not count).
  bool Fails(const std::vector<TChangeKind>& kinds) const;
  int CountOf(TChangeKind kind) const;  // not counting the ignored ones
};

// Thrown for a --port that neither run has.
class TCompareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compares B against A. Throws TCompareError when options.port names a port that is
// not in both runs.
TComparison CompareRuns(const TDigestRun& a, const TDigestRun& b, const TCompareOptions& options);

// ---- the comparison written out ----

// "1 answer change" / "2 answer changes": an English counted text.
std::function<std::string(int)> EnglishCount(std::string one, std::string many);

// The words a comparison is written with, English as quorvel-cli writes it. A window in
// another language gives its own: counted texts take the count (languages differ in
// their plural forms); "%1" ... stand for what a text names.
struct TComparisonWords {
  std::function<std::string(int)> answerChanges = EnglishCount("answer change", "answer changes");
  std::function<std::string(int)> ignored = [](int count) { return "(and " + std::to_string(count) + " ignored)"; };
  std::function<std::string(int)> stepsInOneRun = EnglishCount("step in one run only", "steps in one run only");
  std::function<std::string(int)> slowdowns = EnglishCount("significant slowdown", "significant slowdowns");
  std::function<std::string(int)> speedups = EnglishCount("significant speed-up", "significant speed-ups");
  std::string tooFew = "too few to test";
  std::string exact = "exact";
  std::string normal = "normal";
  std::string slower = "slower";
  std::string faster = "faster";
  // %1 the command, %2 and %3 the medians of A and B, %4 the change.
  std::string pictureTitle = "%1   A %2 \xE2\x86\x92 B %3 (median, %4)";
  // %1 the widest interquartile range, %2 the commands.
  std::string weakNote =
      "note: the runs' own answer times spread wider (interquartile range up to %1) than the least change "
      "that counts, so the test is weak for %2: compare runs made on a quiet machine";
  std::function<std::string(int)> andMore = [](int count) { return " and " + std::to_string(count) + " more"; };
  char decimalPoint = '.';  // of the figures
};

// The figures as every view of a comparison shows them: "+12.5%" ("-" for none);
// "0.012 (exact)", "3.52e-05 (normal)" or "too few to test"; "slower", "faster" or ""
// for a row that is not significant (TimingDirection is the key reports and JSON use,
// TimingDirectionText the word); the summary line ("2 answer changes, ...").
std::string ChangePercentText(const std::optional<double>& percent, char decimalPoint = '.');
std::string PValueText(const TTimingRow& row, const TComparisonWords& words = {});
const char* TimingDirection(const TTimingRow& row);
std::string TimingDirectionText(const TTimingRow& row, const TComparisonWords& words = {});
std::string ComparisonSummary(const TComparison& comparison, const TComparisonWords& words = {});
// The title of a command's answer-time picture: "GROUP/COMMAND   A 10.2 ms → B 12.0 ms (median, +17.6%)".
std::string TimingPictureTitle(const TTimingRow& row, const TComparisonWords& words = {});
// What every view says of the weak rows, when there are any: "the runs' own answer
// times spread wider than the least change that counts (...): the test is weak for ...".
std::optional<std::string> WeakTimingNote(const TComparison& comparison, const TComparisonWords& words = {});

// The table a person reads: warnings, the changed answers, the steps found in one run
// only, then one timing row per command (significant ones marked with '*') and the
// geometric mean, then a summary line.
void WriteComparisonText(const TComparison& comparison, std::ostream& out);
// The same as one JSON document ("format": "quorvel-compare"), as
// docs/schema/quorvel-compare.schema.json describes it.
void WriteComparisonJson(const TComparison& comparison, std::ostream& out);
// A self-contained HTML page: the tables and, per command, the two answer-time
// distributions side by side (CompareHistogramSvg).
void WriteComparisonHtml(const TComparison& comparison, std::ostream& out);

}  // namespace quorvel::report
