// SPDX-License-Identifier: MIT
// One self-contained HTML page: a summary, each suite's pictures (inline SVG from
// pictures.h) and every step with its result, its answer and, for a step that did not
// pass, the failing expectation, the decoded answer and the frames. No script, no
// font, no image, no link to anything outside the file; opens offline.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "report/pictures.h"
#include "report/reports.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

using plan::TStepOutcome;

constexpr std::string_view kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:24px;color:#212121;background:#fff}
h1{font-size:22px;margin:0 0 8px}h2{font-size:18px;margin:32px 0 6px;border-bottom:1px solid #ddd;padding-bottom:4px}
h3{font-size:14px;margin:18px 0 6px;color:#424242}
table{border-collapse:collapse;font-size:13px}th,td{text-align:left;padding:3px 8px;border-bottom:1px solid #eee;vertical-align:top}
th{background:#fafafa;font-weight:600}
td{overflow-wrap:anywhere}table.steps td:nth-child(2){min-width:14em}table.steps td:nth-child(3){min-width:9em}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.badge{display:inline-block;white-space:nowrap;overflow-wrap:normal;padding:1px 7px;border-radius:9px;color:#fff;font-size:12px;font-weight:600}
.passed{background:#2E7D32}.failed{background:#C62828}.flaky{background:#EF6C00}.skipped{background:#9E9E9E}.interrupted{background:#6A1B9A}
.verdict{font-size:15px;margin:6px 0 14px}
.meta{font-size:12px;color:#616161;margin:2px 0}
.meta code{font-size:12px}
.panel{font-weight:600;margin-right:8px;white-space:nowrap}
.value{margin-right:10px;display:inline-block;max-width:100%}
.rc{margin-right:10px;color:#424242;white-space:nowrap}
.message{color:#B71C1C;font-weight:600}
tr.failedrow td{background:#FFF5F5}
pre{font-size:12px;background:#f7f7f7;padding:6px 8px;margin:4px 0;white-space:pre-wrap;word-break:break-all}
details summary{cursor:pointer;color:#1565C0;font-size:12px}
.picture{overflow-x:auto;margin-bottom:6px}
.note{font-size:12px;color:#616161}
)";

// Text for HTML, from the printer's or the file's bytes.
std::string Html(const std::string& bytes) { return MarkupText(bytes); }

// The outcome's name is both the badge text and its CSS class, so each name plan::OutcomeName
// returns needs a matching colour rule in kStyle (.passed, .failed, .flaky, .skipped,
// .interrupted).
std::string Badge(TStepOutcome outcome) {
  const std::string name = plan::OutcomeName(outcome);
  return "<span class=\"badge " + name + "\">" + name + "</span>";
}

// Run-wide sums for the verdict line: the four step counts add steps, while interrupted and
// portErrors add suites.
struct TTotals {
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  int flaky = 0;
  int interrupted = 0;
  int portErrors = 0;
};

// Each suite adds its step counts, and adds at most one to interrupted and one to portErrors;
// interrupted steps are not summed here.
TTotals Totals(const plan::TRunResult& run) {
  TTotals totals;
  for (const plan::TSuiteResult& suite : run.suites) {
    totals.passed += suite.Count(TStepOutcome::Passed);
    totals.failed += suite.Count(TStepOutcome::Failed);
    totals.skipped += suite.Count(TStepOutcome::Skipped);
    totals.flaky += suite.Count(TStepOutcome::Flaky);
    totals.interrupted += suite.interrupted ? 1 : 0;
    totals.portErrors += suite.portError.empty() ? 0 : 1;
  }
  return totals;
}

// The flaky part appears only when nonzero: (3, 1, 0, 0) gives "3 passed, 1 failed, 0 skipped",
// and (3, 1, 0, 2) adds ", 2 flaky".
std::string CountsText(int passed, int failed, int skipped, int flaky) {
  std::string text = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
                     std::to_string(skipped) + " skipped";
  if (flaky > 0) text += ", " + std::to_string(flaky) + " flaky";
  return text;
}

void WriteSummary(std::ostream& out, const plan::TRunResult& run) {
  const TTotals totals = Totals(run);
  // A stopped run proves nothing about the steps it did not reach: never "passed".
  TStepOutcome verdict = TStepOutcome::Passed;
  // The last suite whose outcome is not Passed sets the verdict, except that Interrupted, once
  // reached, is kept: suites Failed, Interrupted, Flaky give Interrupted; Flaky, Failed give
  // Failed. A run with no suites stays Passed with all counts zero.
  for (const plan::TSuiteResult& suite : run.suites)
    if (suite.Outcome() != TStepOutcome::Passed && verdict != TStepOutcome::Interrupted) verdict = suite.Outcome();
  out << "<p class=\"verdict\">" << Badge(verdict) << " "
      << CountsText(totals.passed, totals.failed, totals.skipped, totals.flaky);
  if (totals.interrupted > 0) out << "; the run was interrupted";
  // Port errors count suites, with a plural "s" from two on.
  if (totals.portErrors > 0) out << ", " << totals.portErrors << " port error" << (totals.portErrors > 1 ? "s" : "");
  out << "</p>\n<table><tr><th>Suite</th><th>Started</th><th>Host</th><th class=\"num\">Duration</th>"
         "<th class=\"num\">Passed</th><th class=\"num\">Failed</th><th class=\"num\">Skipped</th>"
         "<th class=\"num\">Flaky</th><th>Port</th></tr>\n";
  // One row per suite in run order; the Port cell shows "ok" or the error text, followed by
  // "(interrupted)" when the suite was stopped.
  for (const plan::TSuiteResult& suite : run.suites) {
    out << "<tr><td>" << Html(SuiteName(suite)) << "</td><td>" << Html(suite.timestamp) << "</td><td>"
        << Html(suite.hostname) << "</td><td class=\"num\">" << DurationText(suite.durationMs)
        << "</td><td class=\"num\">" << suite.Count(TStepOutcome::Passed) << "</td><td class=\"num\">"
        << suite.Count(TStepOutcome::Failed) << "</td><td class=\"num\">" << suite.Count(TStepOutcome::Skipped)
        << "</td><td class=\"num\">" << suite.Count(TStepOutcome::Flaky) << "</td><td>"
        << (suite.portError.empty() ? "ok" : "<span class=\"message\">" + Html(suite.portError) + "</span>")
        << (suite.interrupted ? " (interrupted)" : "") << "</td></tr>\n";
  }
  out << "</table>\n";
}

// Each status text is drawn in its record's colour, with the word it came from as the tooltip.
std::string PanelsHtml(const std::vector<plan::TPanelRecord>& panels) {
  std::string html;
  for (const plan::TPanelRecord& panel : panels) {
    html += "<span class=\"panel\" style=\"color:" + CssColor(panel.color) + "\" title=\"" + Html(panel.word) +
            " word\">" + Html(panel.text) + "</span>";
  }
  return html;
}

// Order matters, and only word, number and text are compared: two lists that differ only in colour
// count as the same.
bool SamePanels(const std::vector<plan::TPanelRecord>& a, const std::vector<plan::TPanelRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].word != b[i].word || a[i].number != b[i].number || a[i].text != b[i].text) return false;
  }
  return true;
}

// The answer in one cell: return code, status texts (only where they changed, so long
// runs stay small; the status picture shows them all) and values.
std::string AnswerCell(const plan::TStepResult& step, const std::vector<plan::TPanelRecord>* previousPanels) {
  const plan::TDecodedAnswer& answer = step.answer;
  // A step with no answer shows its error, or an empty cell when there is none.
  if (!answer.answered) return step.error.empty() ? "" : "<span class=\"message\">" + Html(step.error) + "</span>";
  std::string html;
  // Only host answers carry a return code; a fiscal answer has its frames appended at the end of
  // the cell instead.
  if (!answer.dgi) {
    html += "<span class=\"rc\">rc " + std::to_string(answer.returnCode);
    if (!answer.returnCodeDescription.empty()) html += " " + Html(answer.returnCodeDescription);
    html += "</span>";
  }
  // With no previous list (the first row, or a row written alone to the spool) the status texts
  // are always shown.
  if (!previousPanels || !SamePanels(*previousPanels, answer.panels)) html += PanelsHtml(answer.panels);
  for (const plan::TAnswerValue& value : answer.values) {
    html += "<span class=\"value\">" + Html(value.caption) + " = <b>" + Html(value.value) + "</b></span>";
  }
  for (const std::string& frame : answer.dgiFrames) html += "<span class=\"value\">" + Html(frame) + "</span>";
  return html;
}

// Each escaped line ends with a newline, for the pre blocks of the details row.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += Html(line) + "\n";
  return text;
}

// The empty first cell plus a span of five fills the six columns of kStepsHead; a flaky step gets
// its note, a failed one its failing message.
void WriteStepDetails(std::ostream& out, const plan::TStepResult& step) {
  out << "<tr class=\"failedrow\"><td></td><td colspan=\"5\">";
  if (step.outcome == TStepOutcome::Flaky) {
    out << "<span class=\"note\">" << Html(FlakyNote(step)) << "</span>";
  } else {
    out << "<span class=\"message\">" << Html(step.message) << "</span>";
  }
  if (!step.answer.lines.empty()) out << "<pre>" << Lines(step.answer.lines) << "</pre>";
  // The frames sit in a collapsed details element, so a long exchange does not stretch the table.
  const std::vector<std::string> frames = FrameLines(step);
  if (!frames.empty()) out << "<details><summary>frames</summary><pre>" << Lines(frames) << "</pre></details>";
  out << "</td></tr>\n";
}

// One step's row (and its details when it failed or was flaky); `previousPanels`: the
// status texts of the row above, which are not repeated.
std::string StepRow(const plan::TStepResult& step, int number, const std::vector<plan::TPanelRecord>* previousPanels) {
  std::ostringstream out;
  // The phase is named only for steps outside the main steps phase.
  out << "<tr><td class=\"num\">" << number << "</td><td>" << Html(step.name);
  if (step.phase != plan::TStepPhase::Steps) out << " <span class=\"note\">(" << plan::PhaseName(step.phase) << ")</span>";
  // A skipped step has no time; its cell stays empty rather than showing a zero duration.
  out << "</td><td>" << Html(step.command) << "</td><td>" << Badge(step.outcome) << "</td><td class=\"num\">"
      << (step.outcome == TStepOutcome::Skipped ? "" : DurationText(step.durationMs)) << "</td><td>";
  // For a skipped step the message, the reason it was skipped, stands in the answer column.
  if (step.outcome == TStepOutcome::Skipped) {
    out << "<span class=\"note\">" << Html(step.message) << "</span>";
  } else {
    out << AnswerCell(step, previousPanels);
  }
  out << "</td></tr>\n";
  // Only failed and flaky steps get a details row; an interrupted step, though kept whole by
  // Remarkable, gets none.
  if (step.outcome == TStepOutcome::Failed || step.outcome == TStepOutcome::Flaky) WriteStepDetails(out, step);
  return out.str();
}

// Six header cells, in the order StepRow writes its cells.
constexpr std::string_view kStepsHead =
    "<table class=\"steps\"><tr><th class=\"num\">#</th><th>Step</th><th>Command</th><th>Result</th>"
    "<th class=\"num\">Time</th><th>Answer</th></tr>\n";

// The number is the step's place in its suite as passed to Step, so a summarised suite's kept rows
// keep their own numbers across the gap.
struct TNumberedStep {
  int number = 0;
  plan::TStepResult step;  // named as the report names it
};

template <typename Steps>
void WriteRows(std::ostream& out, const Steps& steps) {
  // The pointer follows the last answered row; an unanswered row leaves it alone, so the next
  // answered row compares with the last row that had an answer. It points into `steps`, which is
  // not changed while rows are written.
  const std::vector<plan::TPanelRecord>* previousPanels = nullptr;
  for (const TNumberedStep& row : steps) {
    out << StepRow(row.step, row.number, previousPanels);
    if (row.step.answer.answered) previousPanels = &row.step.answer.panels;
  }
}

// Interrupted counts too: such steps keep their frames and lines, and go to the spool when they
// leave the kept rows.
bool Remarkable(const plan::TStepResult& step) {
  return step.outcome == TStepOutcome::Failed || step.outcome == TStepOutcome::Flaky ||
         step.outcome == TStepOutcome::Interrupted;
}

// A step as its row and the pictures show it: without what only a failed or flaky step's
// details show (its frames, the answer's lines), so that the rows a suite keeps until it
// is summarised take less memory (a passed step's frames and lines are most of it).
plan::TStepResult RowOf(const plan::TStepResult& step) {
  // Copy first, then clear the heavy parts; the outcome, answer values and timings stay for the
  // row and the pictures.
  plan::TStepResult row = step;
  row.frames = {};
  row.answer.lines = {};
  row.compareIgnore = {};
  row.planFile = {};
  return row;
}

// The suite's facts without its steps, which are counted in it all the same.
plan::TSuiteResult HeadOf(const plan::TSuiteResult& suite) {
  plan::TSuiteResult head;
  head.planName = suite.planName;
  head.planPath = suite.planPath;
  head.port = suite.port;
  head.address = suite.address;
  head.terminalPath = suite.terminalPath;
  head.terminalSha256 = suite.terminalSha256;
  head.timestamp = suite.timestamp;
  head.hostname = suite.hostname;
  head.durationMs = suite.durationMs;
  head.interrupted = suite.interrupted;
  head.portError = suite.portError;
  // Each outcome's count is stored at its enum value as index, so the head reports the same counts
  // with no steps held.
  for (const TStepOutcome outcome : {TStepOutcome::Passed, TStepOutcome::Failed, TStepOutcome::Skipped,
                                     TStepOutcome::Flaky, TStepOutcome::Interrupted})
    head.unkeptSteps[static_cast<std::size_t>(outcome)] = suite.Count(outcome);
  return head;
}

// The title comes from the first suite's plan name; a run with no suites gets the bare "Plan run".
std::string Title(const plan::TRunResult& run) {
  if (run.suites.empty()) return "Plan run";
  return "Plan run: " + run.suites.front().planName;
}

}  // namespace

// A command's figures in a summarised suite.
struct TCommandFigures {
  std::string command;
  // Indexed by the outcome's enum value, as Count increments it.
  std::array<int, 5> outcomes{};
  // Every timed answer is counted here, including those not held in the sample.
  std::size_t answers = 0;
  // The largest answer time over all answers, not just the sampled ones.
  double maxMs = 0;
  std::vector<double> sample;  // at most kHtmlTimeSamples answer times, each answer as likely as any
};

// Per-suite state of the HTML stream: the kept rows, the spool of dropped failures, the
// per-command figures and the suite's head once it ended.
struct THtmlSuite {
  explicit THtmlSuite(const std::string& folder) : between(folder) {}
  std::vector<TNumberedStep> first;  // every step until the suite is summarised, then the first ones
  std::deque<TNumberedStep> last;    // a summarised suite's last steps
  TSpool between;                    // its failed and flaky steps between those
  std::size_t remarkableBetween = 0;
  bool summarised = false;
  std::size_t steps = 0;
  // Maps a command text to its index in `commands`, which keeps first-seen order for the Commands
  // table.
  std::map<std::string, std::size_t> commandIndex;
  std::vector<TCommandFigures> commands;
  // Xorshift state shared by every command of the suite; it has to be nonzero, as a zero state
  // would stay zero forever.
  std::uint64_t random = 0x2545F4914F6CDD1DULL;
  plan::TSuiteResult head;
  bool ended = false;

  void Count(const plan::TStepResult& step) {
    // `emplace` adds only a new command, and its index is commands.size() before the push on the
    // next line, so it points at that new entry.
    const auto [found, added] = commandIndex.emplace(step.command, commands.size());
    if (added) commands.push_back({step.command, {}, 0, 0, {}});
    TCommandFigures& figures = commands[found->second];
    ++figures.outcomes[static_cast<std::size_t>(step.outcome)];
    for (const plan::TExchangeTiming& exchange : step.exchanges) {
      const std::optional<double> ms = AnswerTimeMs(exchange);
      if (!ms) continue;
      ++figures.answers;
      figures.maxMs = std::max(figures.maxMs, *ms);
      // The first kHtmlTimeSamples answers fill the sample directly.
      if (figures.sample.size() < kHtmlTimeSamples) {
        figures.sample.push_back(*ms);
        continue;
      }
      // Reservoir sampling with a fixed seed: the same run gives the same page.
      random ^= random << 13;
      // One xorshift64 step with shifts 13, 7 and 17.
      random ^= random >> 7;
      random ^= random << 17;
      // `answers` already includes this answer, so the k-th answer lands in the sample with
      // probability kHtmlTimeSamples/k, replacing a uniformly chosen entry.
      const std::size_t slot = static_cast<std::size_t>(random % figures.answers);
      if (slot < kHtmlTimeSamples) figures.sample[slot] = *ms;
    }
  }

  // A step that leaves the kept rows: its row goes to the spool when it failed.
  void Drop(const TNumberedStep& row) {
    // A passed or skipped step leaving the kept rows is simply discarded; its figures were already
    // taken by Count.
    if (!Remarkable(row.step)) return;
    // Written now, with no previous panels, because the spooled row above it is not the step
    // before it, so its status texts must be shown in full.
    between.Append(StepRow(row.step, row.number, nullptr));
    ++remarkableBetween;
  }

  // From now on only the first and last kHtmlEdgeSteps steps keep their rows; those in
  // between leave theirs (a failed or flaky one in the spool).
  void Summarise() {
    // Repeated calls are harmless: the first one does all the work.
    if (summarised) return;
    summarised = true;
    // Rows past the first kHtmlEdgeSteps move, in order, to `last`: with 10 rows and
    // kHtmlEdgeSteps 3, rows 3 to 9 move, `first` keeps 3 and Trim spools or drops the 4 oldest
    // moved rows, leaving 3 in `last`.
    for (std::size_t i = std::min(kHtmlEdgeSteps, first.size()); i < first.size(); ++i)
      last.push_back(std::move(first[i]));
    if (first.size() > kHtmlEdgeSteps) first.resize(kHtmlEdgeSteps);
    // Hands back the memory of the rows that moved out of `first`.
    first.shrink_to_fit();
    Trim();
  }

  void Add(TNumberedStep row) {
    ++steps;
    // Before summarising, every row goes to `first`; afterwards `first` is only topped up to
    // kHtmlEdgeSteps (a suite summarised at Begin starts empty), and the rest go to `last`.
    if (!summarised || first.size() < kHtmlEdgeSteps) {
      first.push_back(std::move(row));
      return;
    }
    last.push_back(std::move(row));
    Trim();
  }

 private:
  void Trim() {
    // The oldest rows leave from the front, so `last` always ends with the newest kHtmlEdgeSteps
    // steps.
    while (last.size() > kHtmlEdgeSteps) {
      Drop(last.front());
      last.pop_front();
    }
  }
};

THtmlStream::THtmlStream(std::string folder) : TSpooledStream(std::move(folder)) {}
THtmlStream::~THtmlStream() = default;

void THtmlStream::Begin(int suite, const plan::TSuiteResult&) {
  THtmlSuite& entry = Open(suite);
  // A suite that begins after the run has crossed the threshold is summarised from its first step
  // on.
  if (steps_ > kHtmlFullSteps) entry.Summarise();
}

// Past kHtmlFullSteps steps of the whole run, every suite is summarised: many printers
// at once keep the first and last steps of each, not each one's first ten thousand.
void THtmlStream::Step(int suite, const plan::TStepResult& step, int number, const std::string& name) {
  THtmlSuite& entry = Part(suite);
  // `steps_` counts across all suites, so the crossing happens exactly once, at step
  // kHtmlFullSteps + 1, and summarises every suite open at that moment.
  if (++steps_ == kHtmlFullSteps + 1)
    for (const auto& [index, part] : Parts()) part->Summarise();
  // Figures are taken before the row is kept or stripped, so the Commands table covers every step.
  entry.Count(step);
  // Only failed, flaky and interrupted steps keep the frames and lines their details need; the row
  // takes the given name in place of the step's own.
  TNumberedStep row{number, Remarkable(step) ? step : RowOf(step)};
  row.step.name = name;
  entry.Add(std::move(row));
}

void THtmlStream::End(int suite, const plan::TSuiteResult& whole) {
  THtmlSuite& entry = Part(suite);
  // The head holds the finished suite's facts and counts; only a suite that reached End is written
  // by Finish.
  entry.head = HeadOf(whole);
  entry.ended = true;
}

namespace {

void WriteSuiteHead(std::ostream& out, const plan::TSuiteResult& suite) {
  out << "<section>\n<h2>" << Html(SuiteName(suite)) << "</h2>\n";
  // Paths, hash and host are escaped, as they come from files and the machine.
  out << "<p class=\"meta\">Plan <code>" << Html(suite.planPath) << "</code>, terminal file <code>"
      << Html(suite.terminalPath) << "</code> (SHA-256 <code>" << Html(suite.terminalSha256) << "</code>)</p>\n";
  out << "<p class=\"meta\">Started " << Html(suite.timestamp) << " on " << Html(suite.hostname) << ", "
      << DurationText(suite.durationMs) << ": "
      << CountsText(suite.Count(TStepOutcome::Passed), suite.Count(TStepOutcome::Failed),
                    suite.Count(TStepOutcome::Skipped), suite.Count(TStepOutcome::Flaky))
      << (suite.interrupted ? "; interrupted" : "") << "</p>\n";
  // A port error gets its own highlighted line under the suite's facts.
  if (!suite.portError.empty()) out << "<p class=\"message\">Port: " << Html(suite.portError) << "</p>\n";
}

// The pictures of the steps in `rows`, drawn as a suite of them.
plan::TSuiteResult PictureSuite(const plan::TSuiteResult& head, const std::vector<const TNumberedStep*>& rows) {
  // Clearing unkeptSteps makes the pictures count only the rows passed in, not the whole suite.
  plan::TSuiteResult suite = head;
  suite.unkeptSteps = {};
  suite.steps.reserve(rows.size());
  for (const TNumberedStep* row : rows) suite.steps.push_back(row->step);
  return suite;
}

}  // namespace

void THtmlStream::Finish(std::ostream& out) {
  plan::TRunResult heads;
  // Suites that never ended are left out of the summary table and of the sections below.
  for (const auto& [index, entry] : Parts())
    if (entry->ended) heads.suites.push_back(entry->head);
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
      << Html(Title(heads)) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<h1>" << Html(Title(heads))
      << "</h1>\n";
  bool summarised = false;
  // The note is shown as soon as any ended suite was summarised.
  for (const auto& [index, entry] : Parts()) summarised = summarised || (entry->ended && entry->summarised);
  if (summarised) {
    out << "<p class=\"note\">A run of more than " << kHtmlFullSteps
        << " steps is summarised here: per suite its counts and answer times per command, every failed and flaky "
           "step, and its first and last "
        << kHtmlEdgeSteps << " steps. The JSON report has every step.</p>\n";
  }
  if (EndReason()) out << "<p class=\"note\">The run ended: " << Html(plan::RunEndText(*EndReason())) << ".</p>\n";
  WriteSummary(out, heads);
  for (const auto& [index, entry] : Parts()) {
    if (!entry->ended) continue;
    const plan::TSuiteResult& head = entry->head;
    WriteSuiteHead(out, head);
    std::vector<const TNumberedStep*> rows;
    for (const TNumberedStep& row : entry->first) rows.push_back(&row);
    for (const TNumberedStep& row : entry->last) rows.push_back(&row);
    const plan::TSuiteResult drawn = PictureSuite(head, rows);
    // A suite that was never summarised has all its rows in `first`, so its pictures and table
    // cover every step.
    if (!entry->summarised) {
      out << "<h3>Timeline</h3>\n<div class=\"picture\">" << InlineSvg(TimelineSvg(drawn)) << "</div>\n";
      out << "<h3>Answer times per command</h3>\n<div class=\"picture\">" << InlineSvg(LatencyHistogramSvg(drawn))
          << "</div>\n";
      out << "<h3>Status texts</h3>\n<div class=\"picture\">" << InlineSvg(StatusTimelineSvg(drawn)) << "</div>\n";
      out << "<h3>Steps</h3>\n" << kStepsHead;
      WriteRows(out, entry->first);
      out << "</table>\n</section>\n";
      continue;
    }
    out << "<p class=\"note\">" << entry->steps << " steps, summarised.</p>\n";
    out << "<h3>Commands</h3>\n<table><tr><th>Command</th><th class=\"num\">Passed</th><th class=\"num\">Failed</th>"
           "<th class=\"num\">Skipped</th><th class=\"num\">Flaky</th><th class=\"num\">Interrupted</th>"
           "<th class=\"num\">Answers</th></tr>\n";
    // The answer-time picture of a summarised suite is drawn from each command's sample, sorted
    // ascending here, with its full count and maximum; commands with no timed answer are left out.
    std::vector<TCommandAnswerTimes> times;
    for (const TCommandFigures& figures : entry->commands) {
      out << "<tr><td>" << Html(figures.command) << "</td>";
      // One cell per entry of `outcomes`, in index order, under the five outcome columns.
      for (const int count : figures.outcomes) out << "<td class=\"num\">" << count << "</td>";
      out << "<td class=\"num\">" << figures.answers << "</td></tr>\n";
      if (figures.answers == 0) continue;
      TCommandAnswerTimes command{figures.command, figures.sample, figures.answers, figures.maxMs};
      std::sort(command.ms.begin(), command.ms.end());
      times.push_back(std::move(command));
    }
    out << "</table>\n";
    out << "<h3>Answer times per command</h3>\n<div class=\"picture\">" << InlineSvg(LatencyHistogramSvg(times))
        << "</div>\n";
    // The timeline and status pictures can only show the kept first and last rows.
    out << "<h3>Timeline of the first and last steps</h3>\n<div class=\"picture\">" << InlineSvg(TimelineSvg(drawn))
        << "</div>\n";
    out << "<h3>Status texts of the first and last steps</h3>\n<div class=\"picture\">"
        << InlineSvg(StatusTimelineSvg(drawn)) << "</div>\n";
    out << "<h3>The first " << entry->first.size() << " steps</h3>\n" << kStepsHead;
    WriteRows(out, entry->first);
    out << "</table>\n<h3>Failed and flaky steps in between (" << entry->remarkableBetween << ")</h3>\n" << kStepsHead;
    // The spooled rows are copied as written by Drop; remarkableBetween above gives their count.
    entry->between.CopyTo(out);
    out << "</table>\n<h3>The last " << entry->last.size() << " steps</h3>\n" << kStepsHead;
    WriteRows(out, entry->last);
    out << "</table>\n</section>\n";
  }
  out << "</body>\n</html>\n";
}

// A whole run is fed through the same stream as a live one, so both paths produce the same page.
void WriteHtml(const plan::TRunResult& run, std::ostream& out) {
  THtmlStream html;
  FeedRun(run, html);
  html.Finish(out);
}

}  // namespace quorvel::report
